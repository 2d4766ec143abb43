#!/usr/bin/env bash
# A first start of the application as installed: `cmake --install` into a scratch prefix, the files
# and the desktop entry checked, then the installed program driven in the real window.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
out="$(cmake --install "$here/../build" --prefix "$prefix" 2>&1)" || { echo "$out" >&2; exit 1; }
export MQ_PREFIX="$prefix" MQ_APP="$prefix/bin/marlowquint"
source "$here/lib/harness.sh"
trap 'cleanup; rm -rf "$prefix"' EXIT
run_driver_test "$root/e2e/acceptance_startup.py"
