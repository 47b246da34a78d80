#!/usr/bin/env bash
# Under gamescope (Game Mode) on the handheld's 1280x800 screen the window is
# made at the size gamescope shows it, 614x800, with its minimum in
# proportion, and everything in it is drawn 1.43 times as large; elsewhere on
# the same screen it stays at 430x560.
source "$(dirname "$0")/lib.sh"

start_display -screen 0 1280x800x24
home=$(mktemp -d)
remove_on_exit "$home"
scale=$(awk 'BEGIN { print 800 / 560 }')

# Starts the panel with the environment $@, expects its geometry, and leaves
# the bands of its first frame's text in $bands and a screenshot in $shot.
open_panel() {
    local size=$1 min_width=$2 min_height=$3 name=$4
    shift 4
    env -u XDG_CURRENT_DESKTOP -u GAMESCOPE_WAYLAND_DISPLAY HOME="$home" "$@" "${panel_env[@]}" "$VELORN_BIN/velorn" &
    pid=$!
    on_exit "kill $pid 2>/dev/null"
    window=$(wait_for_window Velorn) || fail "no window appeared"
    expect_window_geometry "$window" "$size" "$min_width" "$min_height"
    shot=$VELORN_ARTIFACTS/$name.png
    # The heading, the about line and the status caption stand from the first
    # frame on; what comes later only adds below them.
    wait_until 20 bash -c "source '$(dirname "$0")/lib.sh'; screenshot $window '$shot' && [ \$(text_bands '$shot' | wc -l) -ge 4 ]" ||
        fail "no text in the $name window (see $shot)"
    mapfile -t bands < <(text_bands "$shot")
}

# Whether $1 is $2 times $3, to within $4.
scaled() {
    awk -v a="$1" -v b="$3" -v s="$2" -v tolerance="$4" 'BEGIN { exit !((a - b * s)^2 <= tolerance^2) }'
}

open_panel 430x560 380 480 game-mode-desktop
desktop_bands=("${bands[@]}")
desktop_shot=$shot
close_expecting_success "$window" "$pid"

open_panel 614x800 543 686 game-mode XDG_CURRENT_DESKTOP=gamescope
game_bands=("${bands[@]}")
game_shot=$shot

# The heading's glyphs, to within the pixel that hinting may round each edge
# to; the status caption's place, to within what ImGui's spacing, in whole
# pixels, adds up to; and the footer's width.
read -r d_top d_bottom <<<"${desktop_bands[0]}"
read -r g_top g_bottom <<<"${game_bands[0]}"
scaled $((g_bottom - g_top + 1)) "$scale" $((d_bottom - d_top + 1)) 2 ||
    fail "heading glyphs $((g_bottom - g_top + 1)) px tall, against $((d_bottom - d_top + 1)) at 430x560"
read -r d_caption _ <<<"${desktop_bands[2]}"
read -r g_caption _ <<<"${game_bands[2]}"
scaled "$g_caption" "$scale" "$d_caption" "$(awk -v y="$d_caption" 'BEGIN { print y * 0.06 }')" ||
    fail "status caption at y $g_caption, against $d_caption at 430x560"
d_footer=$(text_width "$desktop_shot" ${desktop_bands[-1]})
g_footer=$(text_width "$game_shot" ${game_bands[-1]})
scaled "$g_footer" "$scale" "$d_footer" "$(awk -v w="$d_footer" 'BEGIN { print w * 0.04 }')" ||
    fail "footer $g_footer px wide, against $d_footer at 430x560"
close_expecting_success "$window" "$pid"

# gamescope's own Wayland display says the same, whatever the desktop's name.
open_panel 614x800 543 686 game-mode-wayland XDG_CURRENT_DESKTOP=KDE GAMESCOPE_WAYLAND_DISPLAY=gamescope-0
close_expecting_success "$window" "$pid"
echo "Game Mode window test passed"
