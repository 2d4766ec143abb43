#!/usr/bin/env bash
# Where the focus lands when a dialog closes and the control that opened it is disabled, in the
# real window with real keys. The update check is answered by a loopback server on a port chosen
# here, before the driver starts, so the window it launches inherits the origin.
update_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
export MQ_TEST_UPDATE_ORIGIN="http://127.0.0.1:$update_port" MQ_TEST_UPDATE_PORT="$update_port"
export no_proxy="127.0.0.1" NO_PROXY="127.0.0.1"
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/focus_return.py"
