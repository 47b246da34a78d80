#!/usr/bin/env bash
# The panel against the simulated service: a connect click reaches the
# service and the panel follows it to the connected state; when the service
# stops, the failure line in light red appears and the last status stays.
source "$(dirname "$0")/lib.sh"
: "${VELORN_TEST_CONTROL_SOCKET:?}"

ensure_display
work=$(mktemp -d)
remove_on_exit "$work"
socket=$VELORN_TEST_CONTROL_SOCKET
log=$work/requests.log
ctl() { "$VELORN_BIN/velorn-ctl" --socket "$socket" "$@"; }

start_simulated_panel

# The start-up catalogue request, then status polls.
wait_until 20 grep -qx '{"action":"catalog"}' "$log" || fail "no catalogue request: $(cat "$log")"
wait_until 20 grep -qx '{"action":"status"}' "$log" || fail "no status poll: $(cat "$log")"
screenshot "$window" "$VELORN_ARTIFACTS/service-off.png"

# The connect button, pressed with Enter (the other tests press Space).
focus_item "$window" 1
keys "$window" Return
wait_until 20 grep -qx '{"action":"connect"}' "$log" || fail "the connect click sent nothing: $(cat "$log")"
wait_until 30 bash -c "'$VELORN_BIN/velorn-ctl' --socket '$socket' status | grep -q '\"phase\":\"connected\"'" ||
    fail "the service never reached the connected phase: $(ctl status)"
# A poll that begins after the service is connected brings the phase.
mark=$(wc -l <"$log")
wait_until 20 bash -c "tail -n +$((mark + 1)) '$log' | grep -qx '{\"action\":\"status\"}'" ||
    fail "no poll after connecting"
shows_no_failure_line "$window" "$VELORN_ARTIFACTS/service-connected.png" ||
    fail "a failure line is shown while the service runs"

# The service goes away: the failure line (and the service button) appear.
kill -TERM $sim
wait $sim 2>/dev/null || true
wait_until 30 shows_failure_line "$window" "$VELORN_ARTIFACTS/service-stopped.png" ||
    fail "no failure line after the service stopped"
alive $panel || fail "the panel died"

close_expecting_success "$window" "$panel"
echo "service window test passed"
