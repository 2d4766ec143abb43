#!/usr/bin/env bash
# A new user's folder scan in the real window: Add Path, similar and exact scans, Keep Largest, the
# Trash and the history, and a photo that vanished before the action.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/acceptance_folder.py"
