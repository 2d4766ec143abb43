#!/usr/bin/env bash
# The scan views in the real window: Add Path, similar and exact folder scans into Results, a
# cancelled scan, catalogue scans through the Library Scan path overrides. Saves pictures under build/.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/scan_views.py"
