#!/usr/bin/env bash
# A new user's Photos library scan and settings in the real window: the library path override,
# an exclusion left out of a scan, clearing the scan data.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/acceptance_library.py"
