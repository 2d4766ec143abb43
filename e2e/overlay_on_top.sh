#!/usr/bin/env bash
# An update offer that arrives while About or the large preview is shown, in the real window. The
# check is answered by a loopback server that holds its answer until the test lets it go; its port
# is chosen here, before the driver starts, so the window it launches inherits the origin.
update_port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
export MQ_TEST_UPDATE_ORIGIN="http://127.0.0.1:$update_port" MQ_TEST_UPDATE_PORT="$update_port"
export no_proxy="127.0.0.1" NO_PROXY="127.0.0.1"
source "$(dirname "$0")/lib/harness.sh"
run_driver_test "$root/e2e/overlay_on_top.py"
