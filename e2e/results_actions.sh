#!/usr/bin/env bash
# Marking, the Trash, moving and the large preview in the real window, over drawn photos.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/results_actions.py"
