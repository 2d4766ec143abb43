#!/usr/bin/env bash
# The page's frame in the real window: loader, tabs, theme, About, context menu, fonts, chooser.
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/page_shell.py"
