#!/usr/bin/env bash
# The panel and a screen reader, on a private session bus with the
# accessibility bus of at-spi2-core as a reader's session has it. Without a
# reader the panel maps no accessibility library; once accessibility is
# turned on as a reader does it (org.a11y.Status), the panel appears on the
# AT-SPI desktop with its tree, its button's action and its list's selection
# reach the service, a phase change shows in the tree and is announced, and
# Tab and a click move the focus the reader is told of.
source "$(dirname "$0")/lib.sh"
: "${VELORN_TEST_CONTROL_SOCKET:?}"
python=/usr/bin/python3  # Debian's, which has pyatspi
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || fail "$launcher is missing (scripts/deps installs at-spi2-core)"
[ -f "${VELORN_BIN%/bin}/lib/libvelorn-a11y.so" ] || fail "the accessibility module was not built"

ensure_display
work=$(mktemp -d)
on_exit "rm -rf $work"
socket=$VELORN_TEST_CONTROL_SOCKET
log=$work/requests.log
probe() { "$python" "$(dirname "$0")/atspi_probe.py" Velorn "$@"; }

# A session bus of our own, so that nothing of the host's session is seen,
# and a home of its own for the settings (dconf) the accessibility bus keeps
# its switches in, so that the user's own stay as they were.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime
dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$work/bus" --nofork \
    --print-pid=3 3>"$work/bus.pid" 2>/dev/null &
on_exit "kill $! 2>/dev/null"
wait_until 10 test -S "$work/bus" || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
unset AT_SPI_BUS_ADDRESS NO_AT_BRIDGE
"$launcher" --launch-immediately 2>/dev/null &
on_exit "kill $! 2>/dev/null"
status_property() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Get string:org.a11y.Status "string:$1"
}
wait_until 10 status_property IsEnabled || fail "the accessibility bus did not start"
# Waiting for the reply: the bus launcher drops a change whose sender has gone.
set_enabled() {
    dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:IsEnabled "variant:boolean:$1" >/dev/null
}
set_enabled false
accessibility_mapped() { grep -E 'lib(atk|atspi|glib|gobject|dbus)-' "/proc/$panel/maps"; }

start_simulated_panel
wait_until 20 grep -qx '{"action":"status"}' "$log" || fail "no status poll: $(cat "$log")"
! accessibility_mapped || fail "an accessibility library is mapped with no screen reader: $(accessibility_mapped)"

# The reader starts after the panel.
set_enabled true
wait_until 20 accessibility_mapped || fail "the panel did not load its accessibility module: $(status_property IsEnabled | tail -1)"
probe tree >"$work/tree" || fail "no tree"
cat "$work/tree"
expect_line() { grep -qxF "$1" "$work/tree" || fail "not in the tree: $1"; }
expect_line "1|frame|Velorn|active,enabled,resizable,sensitive,showing,visible"
expect_line "2|heading|VPN выключен|enabled,multi line,sensitive,showing,visible"
expect_line "2|combo box|Сервер|enabled,focusable,focused,sensitive,showing,visible"
expect_line "3|menu item|Германия — Франкфурт|enabled,focusable,selectable,selected,sensitive,showing,visible"
expect_line "3|menu item|Польша — Варшава — недоступен|focusable,selectable,showing,visible"
expect_line "2|push button|Подключить|enabled,focusable,sensitive,showing,visible"
expect_line "2|push button|Обновить статус доступа|enabled,focusable,sensitive,showing,visible"
grep -q "^2|notification|" "$work/tree" || fail "no notification object"

# A selection picks the server; the button's action connects, and the new
# phase is announced and read in the tree.
probe select "Финляндия — Хельсинки" || fail "the selection failed"
wait_until 20 grep -qx '{"action":"select","server_id":"finland"}' "$log" ||
    fail "the selection sent nothing: $(cat "$log")"
tree_has() { probe tree >"$work/tree" && grep -qxF "$1" "$work/tree"; }
wait_until 20 tree_has "3|menu item|Финляндия — Хельсинки|enabled,focusable,selectable,selected,sensitive,showing,visible" ||
    fail "the new server is not selected in the tree: $(cat "$work/tree")"
coproc listener {
    probe announced Защищено 30 "'$VELORN_BIN/velorn-ctl' --socket '$socket' status" '"phase":"connected"'
}
read -r ready <&"${listener[0]}"
[ "$ready" = listening ] || fail "the listener did not start"
probe press Подключить || fail "the action failed"
wait_until 20 grep -qx '{"action":"connect"}' "$log" || fail "the action sent nothing: $(cat "$log")"
read -r heard <&"${listener[0]}" || fail "the new phase was not announced"
echo "connect pressed, \"Защищено\" $heard"
probe tree >"$work/tree" || fail "no tree"
grep -qxF "2|heading|Защищено|enabled,multi line,sensitive,showing,visible" "$work/tree" ||
    fail "the tree does not show the new phase: $(cat "$work/tree")"

# What no reader should ask changes nothing and is refused or bounded, and
# the window goes on.
probe tree | grep -v '|Получено: ' >"$work/before" || fail "no tree"
probe hostile || fail "a hostile request was not bounded"
probe tree | grep -v '|Получено: ' >"$work/after" || fail "no tree after the hostile requests"
diff "$work/before" "$work/after" || fail "the hostile requests changed the tree"
wait_until 10 bash -c "tail -n 1 '$log' | grep -qx '{\"action\":\"status\"}'" || fail "no poll after the hostile requests"
[ "$(grep -vcx '{"action":"status"}' "$log")" -eq 3 ] || fail "a hostile request reached the service: $(cat "$log")"

# Tab moves the focus, and the reader is told where it is.
keys "$window" Escape
focus_item "$window" 0
wait_until 10 bash -c "'$python' '$(dirname "$0")/atspi_probe.py' Velorn focused | grep -qxF 'combo box|Сервер'" ||
    fail "the focus on the picker is not told: $(probe focused)"
keys "$window" Tab
wait_until 10 bash -c "'$python' '$(dirname "$0")/atspi_probe.py' Velorn focused | grep -qxF 'push button|Отключить'" ||
    fail "Tab did not move the told focus to the main button: $(probe focused)"

# A click moves the told focus too, where the tree says the button is.
read -r x y < <(probe centre "Обновить статус доступа") || fail "no place for the access button"
xdotool mousemove "$x" "$y" click 1
wait_until 10 grep -qx '{"action":"request_access"}' "$log" || fail "the click at the button's place missed it: $(cat "$log")"
wait_until 10 bash -c "'$python' '$(dirname "$0")/atspi_probe.py' Velorn focused | grep -qxF 'push button|Обновить статус доступа'" ||
    fail "the click's focus is not told: $(probe focused)"

close_expecting_success "$window" "$panel"
echo "screen reader window test passed"
