#!/usr/bin/env bash
# The real panel opens a 430x560 window titled "Velorn" with a 380x480
# minimum, the program's icon and the WM_CLASS its desktop entry names,
# closes with status 0, ignores its command line, ends as after a
# close on SIGTERM and SIGHUP, and without a display exits 1 with one
# "Error: " line.
source "$(dirname "$0")/lib.sh"

panel="$VELORN_BIN/velorn"

# No display: status 1 and exactly one line on standard error.
set +e
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "${panel_env[@]}" "$panel" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 1 ] || fail "without a display the status was $status"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "expected one line, got: $err"
[[ "$err" == "Error: "* ]] || fail "unexpected error line: $err"

ensure_display
home=$(mktemp -d)
remove_on_exit "$home"
for args in "" "--help extra arguments"; do
    # shellcheck disable=SC2086
    HOME=$home "${panel_env[@]}" "$panel" $args >"$home/stdout" 2>"$home/stderr" &
    pid=$!
    on_exit "kill $pid 2>/dev/null"
    window=$(wait_for_window Velorn) || fail "no window appeared"
    expect_window_geometry "$window" 430x560 380 480
    expect_program_window "$window" "$(dirname "$0")/../../packaging/app.velorn.Velorn.desktop"
    sleep 1
    [ -n "$args" ] || screenshot "$window" "$VELORN_ARTIFACTS/startup.png"
    close_expecting_success "$window" "$pid"
    [ ! -s "$home/stdout" ] && [ ! -s "$home/stderr" ] || fail "the panel wrote output: $(cat "$home/stdout" "$home/stderr")"
done
# Asked to end from outside, as at logout or by kill: status 0, as a close.
# (A script's background job has SIGINT ignored, which the panel keeps.)
for signal_name in TERM HUP; do
    HOME=$home "${panel_env[@]}" "$panel" >"$home/stdout" 2>"$home/stderr" &
    pid=$!
    on_exit "kill -KILL $pid 2>/dev/null"
    wait_for_window Velorn >/dev/null || fail "no window appeared"
    kill -"$signal_name" "$pid"
    set +e
    wait "$pid"
    status=$?
    set -e
    [ "$status" -eq 0 ] || fail "SIG$signal_name gave status $status"
done
[ -z "$(ls -A "$home")" ] || [ "$(ls -A "$home")" = "$(printf 'stderr\nstdout')" ] || fail "the panel left files: $(ls -A "$home")"
echo "startup window test passed"
