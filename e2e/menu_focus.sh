#!/usr/bin/env bash
# Where the focus lands after a photo's own menu and after the empty-folder cleaner's last question,
# with real pointer and key input.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/menu_focus.py"
