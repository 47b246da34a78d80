# Shared helpers of the window tests: a display, the panel's window, keys,
# clicks and screenshots. Sourced by tests/window/*_test.sh.
set -euo pipefail

: "${VELORN_BIN:?VELORN_BIN must name build/bin}"
: "${VELORN_ARTIFACTS:=${VELORN_BIN%/bin}/artifacts}"
mkdir -p "$VELORN_ARTIFACTS"

# The panel loads the host's OpenGL driver and unloads it at exit; what
# LeakSanitizer then reports (blocks of a module it can no longer name, or a
# crash of its own tracer) is the driver's, not the panel's. So the panel, and
# it alone, runs without the leak check: start it through panel_env. The
# simulated service, velorn-ctl and the stand-in installer hold nothing but
# ours, and keep it.
panel_env=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")

cleanup_actions=()
on_exit() { cleanup_actions+=("$1"); }
run_cleanup() {
    local i
    for ((i = ${#cleanup_actions[@]} - 1; i >= 0; i--)); do eval "${cleanup_actions[$i]}" || true; done
}
trap run_cleanup EXIT
# Removes the folder when the test ends, its path quoted: a temporary
# folder's may hold spaces.
remove_on_exit() { on_exit "rm -rf $(printf %q "$1")"; }

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits until the command succeeds, polling; gives up after $1 seconds.
wait_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@" >/dev/null 2>&1; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.2
    done
}

# Starts a private Xvfb unless a display is already there.
ensure_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then return; fi
    start_display
}

# Starts a private Xvfb; extra arguments go to Xvfb. -noreset keeps root
# window properties (such as the resource database) when clients leave.
start_display() {
    local n
    for n in $(seq 90 140); do
        [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
    done
    Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp -noreset "$@" >/dev/null 2>&1 &
    local xvfb=$!
    on_exit "kill $xvfb"
    export DISPLAY=":$n"
    wait_until 20 xdpyinfo || fail "Xvfb did not start"
}

# Prints the id of the visible window titled exactly $1, waiting for it.
wait_for_window() {
    local name=$1 id=""
    local deadline=$((SECONDS + ${2:-30}))
    while [ $SECONDS -lt $deadline ]; do
        id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

# "WIDTHxHEIGHT" of a window's inner area.
window_size() {
    xdotool getwindowgeometry "$1" | sed -n 's/.*Geometry: //p'
}

# Fails unless the window's inner size is $2 ("WIDTHxHEIGHT") and its
# minimum size hint is $3 by $4.
expect_window_geometry() {
    local window=$1 size=$2 min_width=$3 min_height=$4
    [ "$(window_size "$window")" = "$size" ] || fail "window size $(window_size "$window"), expected $size"
    xprop -id "$window" WM_NORMAL_HINTS | grep -q "minimum size: $min_width by $min_height" ||
        fail "minimum size not $min_width by $min_height: $(xprop -id "$window" WM_NORMAL_HINTS)"
}

screenshot() {
    local window=$1 file=$2
    # A window that vanishes during the grab would leave import waiting.
    timeout 30 import -window "$window" "$file"
}

# Sends keys to the window after giving it the keyboard focus.
keys() {
    local window=$1
    shift
    xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    local key
    for key in "$@"; do
        xdotool key "$key"
        sleep 0.15
    done
}

click() {
    local window=$1 x=$2 y=$3
    xdotool mousemove --window "$window" "$x" "$y" click 1
}

close_window() {
    "$VELORN_BIN/close_window" "$1"
}

# Closes the window as a window manager's close button does and fails unless
# the process $2 then exits with status 0.
close_expecting_success() {
    local window=$1 pid=$2 status
    close_window "$window"
    wait_until 20 bash -c "! kill -0 $pid" || fail "the panel did not exit after its window was closed"
    set +e
    wait "$pid"
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "closing the window gave status $status"
}

# Starts the demo panel with HOME at $work; sets panel and window.
start_demo_panel() {
    HOME=${work:?} "${panel_env[@]}" "$VELORN_BIN/velorn-demo" &
    panel=$!
    on_exit "kill $panel 2>/dev/null"
    window=$(wait_for_window Velorn) || fail "no window appeared"
}

# Starts the simulated service on the demo panel's socket, logging its
# requests to $log, then the demo panel; sets sim, panel and window.
start_simulated_panel() {
    : "${VELORN_TEST_CONTROL_SOCKET:?}" "${log:?}"
    mkdir -p "$(dirname "$VELORN_TEST_CONTROL_SOCKET")"
    "$VELORN_BIN/velorn-sim" --socket "$VELORN_TEST_CONTROL_SOCKET" --log "$log" &
    sim=$!
    on_exit "kill $sim 2>/dev/null"
    wait_until 20 test -S "$VELORN_TEST_CONTROL_SOCKET" || fail "the simulated service did not start"
    start_demo_panel
}

# True while the process lives.
alive() { kill -0 "$1" 2>/dev/null; }

# How many pixels of a screenshot have the given colour (within a few percent).
count_colour() {
    local file=$1 colour=$2
    convert "$file" -alpha off -fuzz 4% -fill black +opaque "$colour" -fill white -opaque "$colour" \
        -format '%[fx:round(mean*w*h)]' info:
}

# How many pixels of the rows Y to Y+HEIGHT-1 of a screenshot have the given
# colour.
count_colour_in_rows() {
    local file=$1 colour=$2 y=$3 height=$4
    convert "$file" -crop "x$height+0+$y" +repage -alpha off -fuzz 4% -fill black +opaque "$colour" \
        -fill white -opaque "$colour" -format '%[fx:round(mean*w*h)]' info:
}

# The bands of rows that hold light text in a screenshot, from the top, one
# "FIRST LAST" per line: a heading, a line of text, the footer.
text_bands() {
    convert "$1" -colorspace gray -threshold 50% -scale "1x$(identify -format %h "$1")!" -depth 8 txt:- |
        awk -F'[,:]' 'NR > 1 {
            lit = $0 !~ /gray\(0\)|#000000/
            if (lit && first < 0) first = $2
            if (!lit && first >= 0) { print first, $2 - 1; first = -1 }
        }
        BEGIN { first = -1 }
        END { if (first >= 0) print first, $2 }'
}

# The width of the light text in rows FIRST to LAST of a screenshot.
text_width() {
    local file=$1 first=$2 last=$3
    convert "$file" -crop "x$((last - first + 1))+0+$first" +repage -colorspace gray -threshold 50% \
        -trim -format %w info:
}

# Light red, the colour of the panel's failure line.
error_red="rgb(255,128,128)"
# The face of an ordinary button.
button_blue="rgb(35,69,109)"

# Whether window $1 shows the light red failure line, or plainly none, as
# judged from a screenshot saved at $2.
shows_failure_line() { screenshot "$1" "$2" && [ "$(count_colour "$2" "$error_red")" -gt 50 ]; }
shows_no_failure_line() { screenshot "$1" "$2" && [ "$(count_colour "$2" "$error_red")" -lt 20 ]; }

# Moves the keyboard focus to the panel's N-th focusable item, counted from
# the top: 0 the server picker, 1 the connect button, 2 the access refresh
# button, then the service button (while shown), then the update button.
# Going up first makes this independent of where the focus was.
focus_item() {
    local window=$1 n=$2 i
    local moves=(Up Up Up Up Up Up)
    for ((i = 0; i < n; i++)); do moves+=(Down); done
    keys "$window" "${moves[@]}"
}

# Focuses the N-th item and presses it.
press_item() {
    focus_item "$1" "$2"
    keys "$1" space
}

# The sizes of the icons in window $1's _NET_WM_ICON, one "WIDTHxHEIGHT" per
# line; an icon whose pixels are all transparent, or a property that ends
# within an icon, is listed as "empty".
window_icon_sizes() {
    xprop -id "$1" -len 4194304 -notype 32c _NET_WM_ICON | sed 's/^[^=]*=//' | tr ',' '\n' | awk '
        NF == 0 { next }
        want == 0 { if (w == "") { w = $1; next } h = $1; want = w * h; seen = 0; opaque = 0; next }
        { if ($1 >= 16777216) opaque++; if (++seen == want) { print (opaque ? w "x" h : "empty"); w = ""; want = 0 } }
        END { if (want) print "empty" }'
}

# Fails unless window $1 carries the program's own icon from 16 to 256 px and
# the WM_CLASS that the desktop entry $2 names as its StartupWMClass, so that
# a menu entry, a taskbar and a task switcher know it as the program's.
expect_program_window() {
    local window=$1 entry=$2 wm_class sizes
    wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
    [ -n "$wm_class" ] || fail "the desktop entry $entry names no StartupWMClass"
    [ "$(xprop -id "$window" WM_CLASS)" = "WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\"" ] ||
        fail "$(xprop -id "$window" WM_CLASS), while the desktop entry names $wm_class"
    sizes=$(window_icon_sizes "$window" | tr '\n' ' ')
    [[ " $sizes" == *" 16x16 "* && "$sizes" == *" 256x256 "* && "$sizes" != *empty* ]] ||
        fail "the window's icons: ${sizes:-none}"
}

# XTest input as a user's: see tests/window/fake_input.c.
fake_input() { "$VELORN_BIN/fake_input" "$@"; }

# Starts the polkit agent's window outside a chroot, with the stand-in polkit
# side that keeps asking: the program is copied (the agent finds its module
# beside its own file) under the agent's name, started by this shell, whose
# process it serves. Sets agent and agent_window.
start_standin_agent() {
    local home
    home=$(mktemp -d)
    on_exit "rm -rf $home"
    mkdir -p "$home/bin" "$home/lib"
    cp "$VELORN_BIN/velorn-demo" "$home/bin/velorn-polkit-agent"
    cp "$VELORN_BIN/../lib/standin/libvelorn-polkit-side.so" "$home/lib/"
    "${panel_env[@]}" "$home/bin/velorn-polkit-agent" $$ 3>/dev/null &
    agent=$!
    on_exit "kill $agent 2>/dev/null"
    agent_window=$(wait_for_window "Velorn: пароль") || fail "no agent window appeared"
}
