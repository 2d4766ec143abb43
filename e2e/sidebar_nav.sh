#!/usr/bin/env bash
# The sidebar's items in the real window: one line each, active or not, in both themes.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/sidebar_nav.py"
