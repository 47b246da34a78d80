#!/usr/bin/env bash
# Installing the service through the real polkit, as in Game Mode: on the
# host of tests/packaging/chroot.sh with polkit.sh's system bus, polkitd,
# setuid pkexec and no authentication agent, the administrator deck starts
# the .AppImage and presses the service button. The panel's own agent
# registers for the panel's process and its window asks; xdotool answers as
# the user would. Cancel ends pkexec as dismissed and three wrong passwords
# as not authorised, with nothing run as root; the right password runs the
# staged stand-in installer as root and the panel reaches the stand-in
# service on its built-in socket, in a /run that had no /run/velorn. After
# each run the panel has no child left (agent, pkexec), no staging folder is
# left, and a failed run's outcome stays on the failure line for 2 s. Also:
# another process asking polkit about the panel's process gets no window;
# the asking agent's memory is root's; and an agent whose panel ignores
# SIGTERM ends when the panel is killed.
source "$(dirname "$0")/lib.sh"
source "$VELORN_SOURCE/tests/window/lib.sh"
source "$(dirname "$0")/chroot.sh"
source "$(dirname "$0")/polkit.sh"

copy_standin_libraries
# pkexec hands the program it runs only PAM's environment: through pam_env's
# /etc/environment the stand-in installer learns where to log, and no socket:
# the service's is the built-in one, as in Game Mode.
printf '%s\n' "LD_LIBRARY_PATH=$standin_libs" VELORN_STANDIN_LOG=/run/requests.log \
    VELORN_STANDIN_PIDFILE=/run/daemon.pid >"$root/etc/environment"
[ ! -e "$root/run/velorn" ] || fail "/run/velorn is there before the installation"
# pkexec waits for a word before it runs, so that another process can ask
# polkit about the panel while the panel's agent is registered and idle.
copy_in /usr/bin/pkcheck /usr/bin/sleep
mv "$root/usr/bin/pkexec" "$root/usr/bin/pkexec-real"
printf '%s\n' '#!/bin/sh' 'while [ ! -e /tmp/pkexec-go ]; do sleep 0.1; done' \
    'exec /usr/bin/pkexec-real "$@"' >"$root/usr/bin/pkexec"
chmod 755 "$root/usr/bin/pkexec"
on_exit "[ -f $(printf %q "$root/run/daemon.pid") ] && kill \$(cat $(printf %q "$root/run/daemon.pid")) 2>/dev/null"

polkit_started
ensure_display
log=$root/tmp/out
shot=$root/tmp/shot.png
start_appimage as_deck
wait_until 30 shows_failure_line "$window" "$shot" || fail "no failure line while the service is missing"
# The failure line that says the service is missing, told from a run's
# outcome by its pixels: it alone offers the service button.
missing_red=$(count_colour "$shot" "$error_red")
red_pixels() { screenshot "$window" "$shot" && count_colour "$shot" "$error_red"; }
says_service_missing() { [ "$(red_pixels)" = "$missing_red" ]; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# A run's outcome stays on the failure line for 2 s after the run, before
# the next poll says the service is missing again: measured from when the
# run is seen to have ended, so a little less.
expect_outcome_readable() {
    local ended red
    ended=$(now_ms)
    red=$(red_pixels)
    [ "$red" -gt 50 ] && [ "$red" != "$missing_red" ] || fail "$1: no outcome on the failure line"
    wait_until 30 says_service_missing || fail "$1: the failure line never said the service is missing"
    local shown=$(($(now_ms) - ended))
    [ "$shown" -ge 1700 ] || fail "$1: the outcome showed for $shown ms only"
}

agent_title="Velorn: пароль"
agent_pid() { pgrep -P "$panel" -f /velorn-polkit-agent; }
helper_pid() {
    local agent_process
    agent_process=$(agent_pid) && pgrep -P "$agent_process" -f polkit-agent-helper-1
}
# The agent's window takes a password once polkit's helper, started anew for
# each try, has asked: both buttons are then blue (with "confirm" greyed, and
# in the frames before the window's first, about half as much).
asked_anew() {
    local helper
    helper=$(helper_pid) && [ "$helper" != "$1" ] && screenshot "$agent_window" "$shot" &&
        [ "$(count_colour "$shot" "$button_blue")" -gt 12500 ]
}
# Presses the service button and waits for the agent's window: sets
# agent_window.
ask_to_install() {
    press_item "$window" 3
    agent_window=$(wait_for_window "$agent_title") || fail "$1: no agent window: $(cat "$log")"
}
# Waits until the helper that asked before ($1, or none) has given way to a
# new one that asks; sets helper.
await_question() {
    wait_until 30 asked_anew "${1:-}" || fail "the agent never asked for the password anew"
    helper=$(helper_pid)
}
answer() {
    xdotool windowfocus --sync "$agent_window"
    xdotool type --delay 40 "$1"
    xdotool key Return
}
agent_window_gone() { ! xdotool search --onlyvisible --name "^$agent_title\$" >/dev/null; }
no_child_left() { [ -z "$(pgrep -P "$panel")" ]; }
# What every run leaves: the agent's window closed, nothing under the panel,
# no staging folder.
expect_run_ended() {
    wait_until 20 agent_window_gone || fail "$1: the agent's window stayed"
    wait_until 20 no_child_left || fail "$1: left under the panel: $(ps -o pid,args --ppid "$panel")"
    [ -z "$(compgen -G "$root/tmp/velorn-install-*")" ] || fail "$1: the staging folder was left"
}
# polkitd's word on each run: dismissed for a cancel, FAILED for a cancel and
# for the last wrong password alike, and pkexec ends with 126 and 127.
polkit_says() { grep -c "$1" "$root/tmp/polkitd.log" || true; }
dismissed="Error performing authentication: .*PolicyKit1.Error.Cancelled"
refused="FAILED to authenticate to gain authorization for action org.freedesktop.policykit.exec"
granted="successfully authenticated as unix-user:$user"
expect_polkit_said() {
    local run=$1 dismissals=$2 refusals=$3 grants=$4
    wait_until 20 test "$(polkit_says "$refused")" -eq "$refusals" -a "$(polkit_says "$granted")" -eq "$grants" ||
        fail "$run: polkitd: $(cat "$root/tmp/polkitd.log")"
    [ "$(polkit_says "$dismissed")" -eq "$dismissals" ] || fail "$run: polkitd: $(cat "$root/tmp/polkitd.log")"
}

# Another process of the user asks polkit about the panel's process while
# the panel's agent is registered: refused at once, with no window; then the
# panel's own pkexec is asked for as ever.
press_item "$window" 3
wait_until 20 grep -q "Registered Authentication Agent for unix-process:$panel:" "$root/tmp/polkitd.log" ||
    fail "the agent did not register for the panel's process: $(cat "$root/tmp/polkitd.log")"
(as_deck pkcheck --action-id org.freedesktop.policykit.exec --process "$panel" --allow-user-interaction) \
    >"$root/tmp/pkcheck.log" 2>&1 &
pkcheck=$!
ended() { ! alive "$1" || grep -q '^State:.*zombie' "/proc/$1/status" 2>/dev/null; }
wait_until 20 ended "$pkcheck" ||
    fail "the request from outside was not refused at once: $(cat "$root/tmp/pkcheck.log" "$root/tmp/polkitd.log")"
wait "$pkcheck" && fail "polkit authorised the request from outside"
agent_window_gone || fail "the request from outside got the agent's window"
touch "$root/tmp/pkexec-go"

# Cancel: polkit hears the dismissal, and nothing runs as root.
agent_window=$(wait_for_window "$agent_title") || fail "cancel: no agent window: $(cat "$log")"
await_question ""
# No other process of the user can read the asking agent's memory.
[ "$(stat -c %u "/proc/$(agent_pid)/mem")" = 0 ] || fail "the agent's memory is $(stat -c %U "/proc/$(agent_pid)/mem")'s"
screenshot "$agent_window" "$VELORN_ARTIFACTS/appimage-polkit-asks.png"
# Both windows are the program's to the desktop: its icon, and the class its
# desktop entry names.
for program_window in "$window" "$agent_window"; do
    expect_program_window "$program_window" "$appdir/app.velorn.Velorn.desktop"
done
keys "$agent_window" Escape
expect_run_ended cancel
expect_outcome_readable cancel
expect_polkit_said cancel 1 2 0
[ ! -e "$root/run/daemon.pid" ] || fail "cancel: the installer ran"

# Three wrong passwords: each try has a helper of its own; after the last
# polkit refuses, and nothing runs as root.
ask_to_install "wrong passwords"
helper=""
for try in 1 2 3; do
    await_question "$helper"
    if [ "$try" -eq 3 ]; then screenshot "$agent_window" "$VELORN_ARTIFACTS/appimage-polkit-wrong.png"; fi
    answer "wrong$try"
done
expect_run_ended "wrong passwords"
expect_outcome_readable "wrong passwords"
expect_polkit_said "wrong passwords" 1 3 0
[ ! -e "$root/run/daemon.pid" ] || fail "wrong passwords: the installer ran"

# The right password: root runs the staged installer, whose service the
# panel then reaches.
ask_to_install "the right password"
await_question ""
answer "$password"
wait_until 60 test -s "$root/run/daemon.pid" || fail "the installer never started the service: $(cat "$log")"
expect_polkit_said "the right password" 1 3 1
wait_until 30 grep -qx '{"action":"status"}' "$root/run/requests.log" ||
    fail "the panel never reached the service: $(cat "$root/run/requests.log" 2>/dev/null)"
wait_until 30 shows_no_failure_line "$window" "$shot" || fail "the failure line stayed after the installation"
expect_run_ended "the right password"
daemon_exe=$(readlink "/proc/$(cat "$root/run/daemon.pid")/exe")
[[ $daemon_exe == "$root"/tmp/velorn-install-*/velorn-daemon* ]] || fail "the service runs $daemon_exe"
[ "$(stat -c %u "/proc/$(cat "$root/run/daemon.pid")")" = 0 ] || fail "the service does not run as root"
[ "$(stat -c %u "$root/run/velorn/control.sock")" = "$uid" ] || fail "the socket is not $user's"

close_expecting_success "$window" "$runtime"
expect_nothing_left "after the installation"

# A panel started with SIGTERM ignored, killed while its agent asks: the
# agent ends with it.
kill "$(cat "$root/run/daemon.pid")"
as_deck_ignoring_term() {
    trap '' TERM
    as_deck "$@"
}
start_appimage as_deck_ignoring_term
grep -q '^SigIgn:.*[4-7c-f]...$' "/proc/$panel/status" || fail "the panel does not ignore SIGTERM"
wait_until 30 says_service_missing || fail "the second panel does not say the service is missing"
ask_to_install "a panel that ignores SIGTERM"
agent=$(agent_pid)
kill -KILL "$panel"
wait_until 20 ended "$agent" || fail "the agent outlived its panel: $(grep -E "State|PPid|Sig" /proc/$agent/status; cat /proc/$agent/task/*/wchan)"
echo "polkit test passed: cancel, three wrong passwords and the right one through the panel's agent"
