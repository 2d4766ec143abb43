#!/usr/bin/env bash
# The Results view in the real window, over a store filled by build/mq-cmd before the window starts.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/results.py"
