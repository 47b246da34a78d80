#!/usr/bin/env bash
# Installing the service from the real image: on the host of
# tests/packaging/chroot.sh, with no service running, the panel started by an
# ordinary user from the .AppImage offers the service button; a press stages
# the six components out of its FUSE mount, and a stand-in pkexec has a
# root-side agent, as polkit would, run the staged installer as root, which
# starts the staged daemon on /run/velorn/control.sock; the panel then
# reaches the service. Root cannot read the user's mount, so what it runs
# must be the staged copy.
source "$(dirname "$0")/lib.sh"
source "$VELORN_SOURCE/tests/window/lib.sh"
source "$(dirname "$0")/chroot.sh"

copy_standin_libraries

# pkexec as the user sees it: it hands its arguments to the agent and ends
# as the agent's run ended.
agent=$root/run/agent
mkdir -m 755 "$agent"
mkfifo -m 622 "$agent/request"
mkfifo -m 644 "$agent/reply"
cat >"$root/usr/bin/pkexec" <<'PKEXEC'
#!/bin/sh
printf '%s\n' "$@" >/run/agent/request
read -r status </run/agent/reply
exit "$status"
PKEXEC
chmod 755 "$root/usr/bin/pkexec"
# The agent, as root: one run per request, in the chroot.
(
    while true; do
        mapfile -t argv <"$agent/request"
        printf '%s\n' "${argv[@]}" >"$agent/seen"
        set +e
        env -i PATH=/usr/bin LD_LIBRARY_PATH=$standin_libs VELORN_STANDIN_SOCKET=/run/velorn/control.sock \
            VELORN_STANDIN_LOG=/run/requests.log VELORN_STANDIN_PIDFILE=/run/daemon.pid \
            "$chroot_command" "$root" "${argv[@]}" >"$agent/output" 2>&1
        echo $? >"$agent/reply"
        set -e
    done
) &
on_exit "kill $! 2>/dev/null"
on_exit "[ -f $(printf %q "$root/run/daemon.pid") ] && kill \$(cat $(printf %q "$root/run/daemon.pid")) 2>/dev/null"

ensure_display
as_user DISPLAY="$DISPLAY" /Velorn.AppImage >"$root/tmp/out" 2>&1 &
runtime=$!
on_exit "kill -KILL $runtime 2>/dev/null"
window=$(wait_for_window Velorn) || fail "no window appeared: $(cat "$root/tmp/out")"

wait_until 30 shows_failure_line "$window" "$root/shot.png" ||
    fail "no failure line while the service is missing"
screenshot "$window" "$VELORN_ARTIFACTS/appimage-install-missing.png"

press_item "$window" 3  # the service button, right after the access button
wait_until 60 test -s "$root/run/daemon.pid" || fail "the installer never started the service: $(cat "$agent/output" 2>/dev/null)"
wait_until 30 grep -qx '{"action":"status"}' "$root/run/requests.log" ||
    fail "the panel never reached the service: $(cat "$root/run/requests.log" 2>/dev/null)"
wait_until 30 shows_no_failure_line "$window" "$root/shot.png" ||
    fail "the failure line stayed after the installation"
screenshot "$window" "$VELORN_ARTIFACTS/appimage-install-done.png"

mapfile -t argv <"$agent/seen"
[[ ${argv[0]} == /tmp/velorn-install-*/velorn-install ]] || fail "root ran ${argv[0]}, not a staged copy"
[ "${argv[*]:1}" = "install --uid 65534" ] || fail "the installer's arguments: ${argv[*]}"
daemon_exe=$(readlink "/proc/$(cat "$root/run/daemon.pid")/exe")
[[ $daemon_exe == "$root"/tmp/velorn-install-*/velorn-daemon* ]] || fail "the service runs $daemon_exe"
[ -z "$(compgen -G "$root/tmp/velorn-install-*")" ] || fail "the staging folder was left"
[ "$(stat -c %u "$root/run/velorn/control.sock")" = 65534 ] || fail "the socket is not the user's"

close_expecting_success "$window" "$runtime"
expect_nothing_left "after the installation"
echo "install from the AppImage passed: root ran ${argv[0]}"
