#!/usr/bin/env bash
# Closing the window (window_close, SIGTERM) while a Trash of 1,000 photos runs.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/close_during_action.py"
