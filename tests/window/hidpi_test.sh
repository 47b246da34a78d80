#!/usr/bin/env bash
# On a screen whose desktop asks for twice the size (Xft.dpi 192), the window
# opens at twice its logical size and keeps its minimum in proportion.
source "$(dirname "$0")/lib.sh"

start_display  # always a private display: its resource database is changed
echo "Xft.dpi: 192" | xrdb -nocpp -merge
home=$(mktemp -d)
remove_on_exit "$home"

HOME=$home "${panel_env[@]}" "$VELORN_BIN/velorn" &
pid=$!
on_exit "kill $pid 2>/dev/null"
window=$(wait_for_window Velorn) || fail "no window appeared"
expect_window_geometry "$window" 860x1120 760 960
sleep 1
screenshot "$window" "$VELORN_ARTIFACTS/hidpi.png"
close_window "$window"
wait_until 20 bash -c "! kill -0 $pid" || fail "the panel did not exit"
echo "HiDPI window test passed"
