#!/usr/bin/env bash
# The demo panel finds a signed release 0.1.9 on the local update server,
# offers it, and a press of the offer's button leaves the verified file in
# $HOME/Downloads, executable and under its final name.
source "$(dirname "$0")/lib.sh"
: "${VELORN_SOURCE:?}" "${VELORN_TEST_PKI:?}" "${VELORN_TEST_UPDATE_PORT:?}"

ensure_display
work=$(mktemp -d)
remove_on_exit "$work"
served=$work/served
log=$work/requests.log
home=$work/home
mkdir -p "$home"

release=$(bash "$VELORN_SOURCE/scripts/make-demo-release" "$served" 0.1.9 \
    "https://127.0.0.1:$VELORN_TEST_UPDATE_PORT")
file=$(basename "$release")

# The demo's port is fixed by its build; another run may hold it for a while.
start_server() {
    python3 "$VELORN_SOURCE/tests/update_server/update_server.py" --port "$VELORN_TEST_UPDATE_PORT" \
        --root "$served" --log "$log" >"$work/port" 2>"$work/server.err" &
    server=$!
    wait_until 20 bash -c "test -s '$work/port' || ! kill -0 $server" || true
    test -s "$work/port" && return 0
    kill $server 2>/dev/null || true
    return 1
}
deadline=$((SECONDS + 90))
until start_server; do
    [ $SECONDS -lt $deadline ] || fail "the update server did not start: $(cat "$work/server.err")"
    sleep 2
done
on_exit "kill $server 2>/dev/null"

HOME=$home "${panel_env[@]}" "$VELORN_BIN/velorn-demo" &
panel=$!
on_exit "kill $panel 2>/dev/null"
window=$(wait_for_window Velorn) || fail "no window appeared"

wait_until 30 grep -q "^GET /updates/linux/latest.json " "$log" || fail "no manifest request"
# The offer's button is the lowest, under the service button.
offer_shown() {
    screenshot "$window" "$VELORN_ARTIFACTS/update-offered.png"
    [ "$(count_colour_in_rows "$VELORN_ARTIFACTS/update-offered.png" "$button_blue" 272 24)" -gt 1000 ]
}
wait_until 30 offer_shown || fail "no update offered (see $VELORN_ARTIFACTS/update-offered.png)"

# No service runs here, so the service button is shown and the offer is the
# fifth focusable item.
press_item "$window" 4
wait_until 60 test -f "$home/Downloads/$file" ||
    fail "no verified file in Downloads: $(ls -A "$home/Downloads" 2>&1); requests: $(cat "$log")"
[ "$(stat -c %a "$home/Downloads/$file")" = 755 ] || fail "mode $(stat -c %a "$home/Downloads/$file")"
cmp -s "$release" "$home/Downloads/$file" || fail "the saved file differs from the release"
[ ! -e "$home/Downloads/.$file.part" ] || fail "a partial file was left"
sleep 1
screenshot "$window" "$VELORN_ARTIFACTS/update-downloaded.png"
alive $panel || fail "the panel died"

close_window "$window"
wait_until 20 bash -c "! kill -0 $panel" || fail "the panel did not exit"
echo "update window test passed"
