#!/usr/bin/env bash
# Store commands through mq-cmd against a fresh data folder.
set -u
cmd="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data"
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$cmd" get_photo_count '{}') || fail "get_photo_count exited $?"
[ "$out" = "0" ] || fail "get_photo_count printed '$out'"
rm -rf "$XDG_DATA_HOME"

err=$("$cmd" toggle_selection '{"path":"/x","selected":"yes"}' 2>&1 >/dev/null)
status=$?
[ $status -eq 1 ] || fail "toggle_selection exited $status"
case "$err" in
  *"invalid args \`selected\` for command \`toggle_selection\`"*) ;;
  *) fail "unexpected error text: $err" ;;
esac
[ ! -e "$XDG_DATA_HOME/com.kem.marlowquint/library.db" ] || fail "a store was created"

# A key given twice inside a record is refused, not silently last-wins.
photo='{"path":"/a","name":"a","size":1,"width":0,"height":0,"selected":false,"selected":true}'
err=$("$cmd" apply_selection_rule "{\"groups\":[{\"hash_key\":\"k\",\"photos\":[$photo]}],\"rule\":\"keep-oldest\"}" 2>&1 >/dev/null)
status=$?
[ $status -eq 1 ] || fail "duplicate key: exited $status"
case "$err" in
  *"duplicate field \`selected\`"*) ;;
  *) fail "duplicate key: unexpected error text: $err" ;;
esac
out=$(printf '%s\n' '{"cmd":"get_photo_count","args":{},"args":{}}' | "$cmd" --stdin)
case "$out" in
  *'"err":"invalid request: duplicate field `args`"'*) ;;
  *) fail "duplicate key on stdin: $out" ;;
esac
[ ! -e "$XDG_DATA_HOME/com.kem.marlowquint/library.db" ] || fail "a store was created"

out=$("$cmd" get_action_history '{"limit":50}') || fail "get_action_history exited $?"
[ "$out" = "[]" ] || fail "get_action_history printed '$out'"
out=$("$cmd" has_scan_results '{}') || fail "has_scan_results exited $?"
[ "$out" = "false" ] || fail "has_scan_results printed '$out'"
out=$("$cmd" get_scan_metadata '{}') || fail "get_scan_metadata exited $?"
[ "$out" = "null" ] || fail "get_scan_metadata printed '$out'"
"$cmd" clear_database '{}' >/dev/null || fail "clear_database failed"
echo ok
