# Shared set-up of the end-to-end tests; sourced by e2e/*.sh. Starts a display of its own (Xvfb),
# a window manager and WebKitWebDriver on 127.0.0.1, with scratch HOME and XDG folders, and stops
# everything it started on exit. Then `run_driver_test FILE.py` runs one Python test against it.
#
# The Python side (e2e/lib/harness.py) finds everything through these variables:
#   MQ_BUILD, MQ_BIN, MQ_LAUNCH (the wrapper the driver starts), MQ_SCRATCH, MQ_DRIVER,
#   MQ_TEST_CHOOSER (the file whose JSON the test build's chooser answers).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# MQ_APP names another copy of the program to drive (an installed one); the build's by default.
bin="${MQ_APP:-$root/build/marlowquint}"
name="$(basename "$0" .sh)"
[ -x "$bin" ] || { echo "$name: $bin is missing; run scripts/build" >&2; exit 1; }

scratch="$(mktemp -d)"
pids=()
cleanup() {
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
  sleep 0.5
  for ((i=${#pids[@]}-1; i>=0; i--)); do kill -9 "${pids[$i]}" 2>/dev/null || true; done
  # The window the driver started: its pid is written by the launch wrapper.
  if [ -f "$scratch/app.pid" ]; then kill -9 "$(cat "$scratch/app.pid")" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

mkdir -p "$scratch/home" "$scratch/run" "$scratch/data" "$scratch/config" "$scratch/cache"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
unset DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1 GDK_BACKEND=x11
# The chooser answers from this file instead of showing itself (test builds only).
export MQ_TEST_CHOOSER="$scratch/chooser.json"
echo null >"$MQ_TEST_CHOOSER"

# A display of our own; Xvfb picks a free number and tells it on a pipe. On a loaded machine, with
# other displays starting at the same time, a start may be slow or fail: wait up to 30 s for each of
# three tries.
display=""
for attempt in 1 2 3; do
  exec {dfd}<> <(:)
  Xvfb -displayfd "$dfd" -screen 0 1600x1000x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  pids+=($xvfb)
  for _ in $(seq 1 300); do
    if read -r -t 0.1 display <&"$dfd" && [ -n "$display" ]; then break; fi
    kill -0 "$xvfb" 2>/dev/null || break
  done
  [ -n "$display" ] && break
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null && ended=0 || ended=$?
  exec {dfd}<&-
  echo "$name: Xvfb did not start (try $attempt, status $ended)" >&2
  cat "$scratch/xvfb.log" >&2
done
[ -n "$display" ] || exit 1
export DISPLAY=":$display"
# Maximising needs a window manager.
openbox >"$scratch/openbox.log" 2>&1 &
pids+=($!)

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
cat >"$scratch/launch.sh" <<WRAP
#!/usr/bin/env bash
"$bin" "\$@" &
child=\$!
echo \$child >"$scratch/app.pid"
wait \$child
echo \$? >"$scratch/app.status"
WRAP
chmod +x "$scratch/launch.sh"
WebKitWebDriver --host=127.0.0.1 --port="$port" >"$scratch/driver.log" 2>&1 &
pids+=($!)

# Runs one Python test file against the driver; prints the driver's log when it fails.
run_driver_test() {
  local status=0
  MQ_BUILD="$root/build" MQ_BIN="$bin" MQ_LAUNCH="$scratch/launch.sh" MQ_SCRATCH="$scratch" \
    MQ_DRIVER="http://127.0.0.1:$port" PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$root/e2e/lib${PYTHONPATH:+:$PYTHONPATH}" \
    timeout 600 python3 "$1" || status=$?
  if [ $status -ne 0 ]; then
    echo "--- driver log" >&2; tail -n 30 "$scratch/driver.log" >&2 || true
  fi
  return $status
}
