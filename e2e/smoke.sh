#!/usr/bin/env bash
# Drives the real window through WebDriver: starts its own Xvfb, window manager and WebKitWebDriver
# on 127.0.0.1, with scratch HOME and XDG folders, and stops everything it started on exit.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$root/build/marlowquint"
[ -x "$bin" ] || { echo "smoke: $bin is missing; run scripts/build" >&2; exit 1; }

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

# A display of our own; Xvfb picks a free number and tells it on a pipe.
exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1600x1000x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 1 100); do
  if read -r -t 0.1 display <&"$dfd" && [ -n "$display" ]; then break; fi
done
[ -n "$display" ] || { echo "smoke: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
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

status=0
MQ_BUILD="$root/build" MQ_BIN="$bin" MQ_LAUNCH="$scratch/launch.sh" MQ_SCRATCH="$scratch" MQ_DRIVER="http://127.0.0.1:$port" \
  timeout 240 python3 "$root/e2e/smoke.py" || status=$?
if [ $status -ne 0 ]; then
  echo "--- driver log" >&2; tail -n 30 "$scratch/driver.log" >&2 || true
fi
exit $status
