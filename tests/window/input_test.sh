#!/usr/bin/env bash
# Real input through XTest, as keyboards and fast hands give it: the chords
# that switch keyboard layouts leave the panel running; a click on the
# server picker opens its list, even when the pointer leaves 60 ms after the
# click; a row's click selects its server; and a burst of typing with Shift,
# with no delay between keys, leaves the polkit agent's window asking.
source "$(dirname "$0")/lib.sh"
: "${VELORN_TEST_CONTROL_SOCKET:?}"

ensure_display
work=$(mktemp -d)
on_exit "rm -rf $work"
log=$work/requests.log
start_simulated_panel
wait_until 30 bash -c "[ \$(grep -c '\"action\":\"status\"' '$log') -ge 1 ]" ||
    fail "no status polls: $(cat "$log")"

# Where the picker and the rows of its list are, in the window of 430 × 560
# with the catalogue in.
picker=(140 178)
usa_row=(150 299)
shot=$work/shot.png
# The open list shows the rows' flags; Japan's red disc is in no other.
list_open() {
    screenshot "$window" "$shot" && [ "$(count_colour_in_rows "$shot" "rgb(214,0,0)" 310 17)" -gt 20 ]
}
list_closed() {
    screenshot "$window" "$shot" && [ "$(count_colour_in_rows "$shot" "rgb(214,0,0)" 310 17)" -lt 5 ]
}
wait_until 20 list_closed || fail "the list is open before any click"

# Each chord a few times, one right after another, as a user switching
# layouts does; a status poll after them shows the loop still runs.
polls() { grep -c '"action":"status"' "$log" || true; }
for chord in "Alt_L Shift_L" "Control_L Shift_L" "Shift_L Alt_L" "Super_L space" "Alt_L Shift_R"; do
    for _ in 1 2 3; do
        # shellcheck disable=SC2086 # the chord's keys are words
        fake_input "$window" chord $chord || fail "the window went away at $chord"
    done
done
before=$(polls)
wait_until 20 bash -c "[ \$(grep -c '\"action\":\"status\"' '$log') -gt $before ]" ||
    fail "no poll after the layout switches"
alive "$panel" || fail "a layout switch ended the panel"

# A click on the picker, and the pointer gone 60 ms later: the list opens
# all the same, every time. Escape closes it again.
for round in 1 2 3 4 5 6; do
    fake_input "$window" click "${picker[@]}" 60
    wait_until 10 list_open || fail "round $round: the list did not open after a click the pointer left"
    fake_input "$window" chord Escape
    wait_until 10 list_closed || fail "round $round: Escape left the list open"
done
cp "$shot" "$VELORN_ARTIFACTS/input-list-closed.png"

# A row's click selects its server.
fake_input "$window" click "${picker[@]}"
wait_until 10 list_open || fail "the list did not open"
cp "$shot" "$VELORN_ARTIFACTS/input-list-open.png"
fake_input "$window" click "${usa_row[@]}"
wait_until 10 grep -q '"action":"select","server_id":"usa"' "$log" ||
    fail "a click on the row sent no select: $(grep select "$log")"
close_expecting_success "$window" "$panel"

# The agent's window: bursts of typing with Shift, no delay between keys,
# each drawn (the field's dots change the picture) with the window still up.
typing_shown() {
    screenshot "$agent_window" "$work/after.png" &&
        [ "$(compare -metric AE "$work/before.png" "$work/after.png" null: 2>&1)" != 0 ]
}
start_standin_agent
for burst in 1 2 3 4 5; do
    screenshot "$agent_window" "$work/before.png"
    fake_input "$agent_window" type xK9mQ || fail "burst $burst: the agent's window went away"
    wait_until 10 typing_shown || fail "burst $burst: the typing never showed"
    alive "$agent" || fail "burst $burst ended the agent"
done
cp "$work/after.png" "$VELORN_ARTIFACTS/input-agent-typed.png"
close_expecting_success "$agent_window" "$agent"
echo "input window test passed"
