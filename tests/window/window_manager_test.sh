#!/usr/bin/env bash
# Under a window manager that gives the window less than it asked for (KWin
# with its title bar on the handheld's 853 x 533 points, which has no room
# for 560), the first picture fills the window it was given: no band of the
# old size above it, nothing cut off below; so does the picture after a
# resize. The driver may still hold buffers of the asked size at the first
# swap; nothing else changes the picture afterwards, so a stale one would
# stay.
source "$(dirname "$0")/lib.sh"

start_display -screen 0 853x533x24
work=$(mktemp -d)
on_exit "rm -rf $work"
mkdir -m 0700 "$work/runtime"

# KWin keeps its settings and caches in the private home and stays off any
# session bus of the host's desktop; without compositing it needs no OpenGL of
# its own.
env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY HOME="$work" XDG_CONFIG_HOME="$work/config" \
    XDG_CACHE_HOME="$work/cache" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=xcb KWIN_COMPOSE=N kwin_x11 >"$work/kwin.log" 2>&1 &
kwin=$!
on_exit "kill $kwin 2>/dev/null"
managed() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_until 30 managed || fail "KWin did not start: $(cat "$work/kwin.log")"

HOME=$work "${panel_env[@]}" "$VELORN_BIN/velorn" &
pid=$!
on_exit "kill $pid 2>/dev/null"
window=$(wait_for_window Velorn) || fail "no window appeared"
size=$(window_size "$window")
[ "${size#*x}" -lt 560 ] || fail "the window manager gave $size, not less than asked: nothing to test"

shot=$VELORN_ARTIFACTS/window-manager.png
# Whether the window shows the full-window panel whole: its border along all
# four edges of the picture, as when it is drawn at the window's size (drawn
# at another, a band of background stands at the top or a border is cut off).
panel_border="rgb(62,62,71)"
panel_whole() {
    screenshot "$window" "$shot" || return 1
    local width height crop share
    width=$(identify -format %w "$shot") height=$(identify -format %h "$shot")
    for crop in "${width}x1+0+0" "${width}x1+0+$((height - 1))" "1x$height+0+0" "1x$height+$((width - 1))+0"; do
        share=$(convert "$shot" -crop "$crop" +repage -alpha off -fuzz 4% -fill black +opaque "$panel_border" \
            -fill white -opaque "$panel_border" -format '%[fx:mean]' info:)
        awk -v share="$share" 'BEGIN { exit !(share > 0.9) }' || return 1
    done
}
first_text_row() { text_bands "$shot" | head -n1 | cut -d' ' -f1; }
wait_until 10 panel_whole ||
    fail "the first picture in the ${size} window is not whole, its text from row $(first_text_row) (see $shot)"

# A size the user gives later is drawn at in the next frames too.
narrower=400x${size#*x}
xdotool windowsize "$window" 400 "${size#*x}"
wait_until 10 test "$(window_size "$window")" = "$narrower" || fail "the window stayed at $(window_size "$window")"
wait_until 10 panel_whole || fail "the picture at $narrower is not whole (see $shot)"
close_expecting_success "$window" "$pid"
echo "window manager test passed: the first picture fills the ${size} window KWin gave"
