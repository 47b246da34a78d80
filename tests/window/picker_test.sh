#!/usr/bin/env bash
# The server picker in the window: a name holding "##" shows whole in the
# closed box (the toolkit would take "##" as the start of an identifier), and
# a list opened with the keyboard puts focus on the current server, so Enter
# does not switch to another one.
source "$(dirname "$0")/lib.sh"
: "${VELORN_TEST_CONTROL_SOCKET:?}" "${VELORN_SOURCE:?}"

ensure_display
work=$(mktemp -d)
remove_on_exit "$work"
socket=$VELORN_TEST_CONTROL_SOCKET
log=$work/requests.log

# Starts the demo panel and waits until it shows the service's answer: polls
# ask for status once the catalogue is in, and the frame that sent the first
# has drawn it by the time the second comes.
start_panel() {
    start_demo_panel
    wait_until 30 bash -c "[ \$(grep -c '\"action\":\"status\"' '$log') -ge 2 ]" ||
        fail "no status polls: $(cat "$log")"
}

stop_panel() {
    close_window "$window"
    wait_until 20 bash -c "! kill -0 $panel" || fail "the panel did not exit"
}

# The closed box with a name that holds "##", next to the same box with only
# the part before it: drawn whole, the two differ.
shot_of_name() {
    local name=$1 shot=$2
    printf '{"ok":true,"status":{"daemon_version":"1.0.0","desired_connected":false,"phase":"idle",'`
        `'"server_id":"alpha","access":"active","rx_bytes":0,"tx_bytes":0},"servers":[{"id":"alpha",'`
        `'"name":"%s","country":"DE","available":true,"transport":{"protocol":"amneziawg","port":1}}]}\n' \
        "$name" >"$work/reply.json"
    : >"$log"
    python3 "$VELORN_SOURCE/tests/window/fixed_service.py" "$socket" "$work/reply.json" "$log" &
    local service=$!
    on_exit "kill $service 2>/dev/null"
    wait_until 20 test -S "$socket" || fail "the fixed service did not start"
    start_panel
    screenshot "$window" "$shot"
    stop_panel
    kill $service
    wait $service 2>/dev/null || true
}

shot_of_name "Альфа##Бета" "$VELORN_ARTIFACTS/picker-hash-name.png"
shot_of_name "Альфа" "$work/picker-plain-name.png"
differing=$(compare -metric AE "$VELORN_ARTIFACTS/picker-hash-name.png" "$work/picker-plain-name.png" null: 2>&1 || true)
[ "${differing%% *}" -gt 0 ] 2>/dev/null || fail "the name was cut at \"##\" (pixels differing: $differing)"

# The keyboard: with the fourth server current, Space opens the list and
# Enter takes the row in focus, which must be that server's.
: >"$log"
"$VELORN_BIN/velorn-sim" --socket "$socket" --log "$log" &
sim=$!
on_exit "kill $sim 2>/dev/null"
wait_until 20 test -S "$socket" || fail "the simulated service did not start"
"$VELORN_BIN/velorn-ctl" --socket "$socket" select sweden >/dev/null
start_panel
focus_item "$window" 0
keys "$window" space
sleep 0.5
screenshot "$window" "$VELORN_ARTIFACTS/picker-keyboard-open.png"
keys "$window" Return
wait_until 10 bash -c "[ \$(grep -c '\"action\":\"select\"' '$log') -ge 2 ]" ||
    fail "Enter in the open list sent nothing: $(cat "$log")"
sleep 1
others=$(grep '"action":"select"' "$log" | grep -v '"server_id":"sweden"' || true)
[ -z "$others" ] || fail "Enter switched to another server: $others"
stop_panel
echo "picker window test passed"
