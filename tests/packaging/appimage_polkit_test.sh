#!/usr/bin/env bash
# Installing the service through the real polkit, as in Game Mode: on the
# host of tests/packaging/chroot.sh with polkit.sh's system bus, polkitd,
# setuid pkexec and no authentication agent, the administrator deck starts
# the .AppImage and presses the service button. The panel's own agent
# registers for the panel's process and its window asks; xdotool answers as
# the user would. Cancel ends pkexec as dismissed and three wrong passwords
# as not authorised, with nothing run as root; the right password runs the
# staged stand-in installer as root and the panel reaches the stand-in
# service. After each run the panel has no child left (agent, pkexec) and no
# staging folder is left.
source "$(dirname "$0")/lib.sh"
source "$VELORN_SOURCE/tests/window/lib.sh"
source "$(dirname "$0")/chroot.sh"
source "$(dirname "$0")/polkit.sh"

copy_standin_libraries
# pkexec hands the program it runs only PAM's environment: through pam_env's
# /etc/environment the stand-in installer learns where its service goes.
printf '%s\n' "LD_LIBRARY_PATH=$standin_libs" VELORN_STANDIN_SOCKET=/run/velorn/control.sock \
    VELORN_STANDIN_LOG=/run/requests.log VELORN_STANDIN_PIDFILE=/run/daemon.pid >"$root/etc/environment"
on_exit "[ -f $(printf %q "$root/run/daemon.pid") ] && kill \$(cat $(printf %q "$root/run/daemon.pid")) 2>/dev/null"

polkit_started
ensure_display
log=$root/tmp/out
shot=$root/tmp/shot.png
start_appimage as_deck
wait_until 30 shows_failure_line "$window" "$shot" || fail "no failure line while the service is missing"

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
polkit_says() { grep -c "$1" "$root/tmp/polkitd.log" || true; }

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

# Cancel: polkit hears the dismissal, and nothing runs as root.
ask_to_install cancel
grep -q "Registered Authentication Agent for unix-process:$panel:" "$root/tmp/polkitd.log" ||
    fail "the agent did not register for the panel's process: $(cat "$root/tmp/polkitd.log")"
await_question ""
screenshot "$agent_window" "$VELORN_ARTIFACTS/appimage-polkit-asks.png"
# Both windows are the program's to the desktop: its icon, and the class its
# desktop entry names.
for program_window in "$window" "$agent_window"; do
    expect_program_window "$program_window" "$appdir/app.velorn.Velorn.desktop"
done
keys "$agent_window" Escape
expect_run_ended cancel
expect_polkit_said cancel 1 1 0
[ ! -e "$root/run/daemon.pid" ] || fail "cancel: the installer ran"

# Three wrong passwords: each try has a helper of its own; after the last
# polkit refuses, and nothing runs as root.
wait_until 30 shows_failure_line "$window" "$shot" || fail "no failure line after the cancel"
ask_to_install "wrong passwords"
helper=""
for try in 1 2 3; do
    await_question "$helper"
    if [ "$try" -eq 3 ]; then screenshot "$agent_window" "$VELORN_ARTIFACTS/appimage-polkit-wrong.png"; fi
    answer "wrong$try"
done
expect_run_ended "wrong passwords"
expect_polkit_said "wrong passwords" 1 2 0
[ ! -e "$root/run/daemon.pid" ] || fail "wrong passwords: the installer ran"

# The right password: root runs the staged installer, whose service the
# panel then reaches.
wait_until 30 shows_failure_line "$window" "$shot" || fail "no failure line after the wrong passwords"
ask_to_install "the right password"
await_question ""
answer "$password"
wait_until 60 test -s "$root/run/daemon.pid" || fail "the installer never started the service: $(cat "$log")"
expect_polkit_said "the right password" 1 2 1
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
echo "polkit test passed: cancel, three wrong passwords and the right one through the panel's agent"
