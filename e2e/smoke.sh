#!/usr/bin/env bash
# Smoke test of the real window: the page API, the policy, single instance, window commands.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/smoke.py"
