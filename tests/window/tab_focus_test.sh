#!/usr/bin/env bash
# Tab and Shift+Tab move the keyboard focus through the controls in reading
# order, around at either end, on from wherever the arrow keys put it; Enter
# presses what it lands on.
source "$(dirname "$0")/lib.sh"
: "${VELORN_TEST_CONTROL_SOCKET:?}"

ensure_display
work=$(mktemp -d)
on_exit "rm -rf $work"
socket=$VELORN_TEST_CONTROL_SOCKET
log=$work/requests.log
ctl() { "$VELORN_BIN/velorn-ctl" --socket "$socket" "$@"; }

start_simulated_panel
wait_until 20 grep -qx '{"action":"status"}' "$log" || fail "no status poll: $(cat "$log")"

# The arrows put the focus on the picker; Tab moves on to the connect button.
focus_item "$window" 0
keys "$window" Tab Return
wait_until 20 grep -qx '{"action":"connect"}' "$log" || fail "Tab did not reach the connect button: $(cat "$log")"
wait_until 30 bash -c "'$VELORN_BIN/velorn-ctl' --socket '$socket' status | grep -q '\"phase\":\"connected\"'" ||
    fail "the service never reached the connected phase: $(ctl status)"
wait_until 20 bash -c "tail -n 1 '$log' | grep -qx '{\"action\":\"status\"}'" || fail "no poll after connecting"

# Back past the picker, around to the last button, and on to the main
# button again, which now disconnects.
grep -q '"disconnect"' "$log" && fail "disconnected before being asked to"
keys "$window" shift+Tab shift+Tab shift+Tab Return
wait_until 20 grep -qx '{"action":"disconnect"}' "$log" ||
    fail "Shift+Tab did not come round to the main button: $(cat "$log")"
grep -q '"request_access"' "$log" && fail "Shift+Tab pressed the access button: $(cat "$log")"

close_expecting_success "$window" "$panel"
echo "tab focus window test passed"
