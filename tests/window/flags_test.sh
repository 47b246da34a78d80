#!/usr/bin/env bash
# The open server list against the simulated service shows real flags: the
# German one black, red and gold, the unavailable server's dimmed.
source "$(dirname "$0")/lib.sh"

ensure_display
work=$(mktemp -d)
remove_on_exit "$work"
log=$work/requests.log
start_simulated_panel
wait_until 20 grep -qx '{"action":"status"}' "$log" || fail "no status poll: $(cat "$log")"

xdotool mousemove 1900 1100  # off the window, so that no row is hovered
focus_item "$window" 0
keys "$window" space
shot=$VELORN_ARTIFACTS/flags-open-list.png
list_drawn() { screenshot "$window" "$shot" && python3 "$(dirname "$0")/flag_rows.py" "$shot"; }
wait_until 20 list_drawn || {
    python3 "$(dirname "$0")/flag_rows.py" "$shot"
    fail "the flags of the open list are wrong (see $shot)"
}
close_expecting_success "$window" "$panel"
echo "flags window test passed"
