#!/usr/bin/env bash
# The confirmation of a Delete that would leave a group with no photo, in the real window.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/results_emptied_group.py"
