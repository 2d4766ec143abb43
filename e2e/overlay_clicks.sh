#!/usr/bin/env bash
# Real double clicks and drags on the confirmation, About and the large preview, in the real window.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/overlay_clicks.py"
