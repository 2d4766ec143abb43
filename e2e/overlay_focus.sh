#!/usr/bin/env bash
# Keyboard focus inside the large preview, a confirmation and the context menu, in the real window.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/overlay_focus.py"
