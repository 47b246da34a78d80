#!/usr/bin/env bash
# The AppImage against what the end of a session does to it, in the
# host-only chroot (tests/packaging/chroot.sh): started with SIGHUP ignored
# (nohup), a hang-up ends neither the runtime nor the panel; the runtime
# killed outright takes the panel with it; and after the whole tree is killed
# (the runtime, the panel and the fusermount3 that waits to unmount), as root
# and as a user, the next start leaves no mount and no folder behind.
source "$(dirname "$0")/lib.sh"
source "$VELORN_SOURCE/tests/window/lib.sh"
source "$(dirname "$0")/chroot.sh"
copy_in /usr/bin/nohup
ensure_display
log=$root/tmp/out

# Signal 1 is the lowest bit of the mask of ignored signals.
ignores_hangup() { (($(printf '%d' "0x$(awk '/^SigIgn:/ {print $2}' "/proc/$1/status")") & 1)); }
gone() { ! kill -0 "$1" 2>/dev/null; }

start_appimage as_user nohup
ignores_hangup "$runtime" || fail "nohup: the runtime does not ignore SIGHUP"
ignores_hangup "$panel" || fail "nohup: the panel does not ignore SIGHUP"
kill -HUP "$runtime" "$panel"
close_expecting_success "$window" "$runtime"
expect_nothing_left "nohup"

# The runtime killed outright: the panel ends too. fusermount3 takes the
# mount down and leaves the folder, which the next start removes.
start_appimage as_user
kill -KILL "$runtime"
wait_until 20 gone "$panel" || fail "SIGKILL to the runtime: the panel still runs"
wait_for_status "$runtime"
start_appimage as_user
close_expecting_success "$window" "$runtime"
expect_nothing_left "after SIGKILL to the runtime"

for how in in_root as_user; do
    start_appimage "$how"
    helper=$(pgrep -P "$runtime" -x fusermount3) || fail "$how: no fusermount3 waiting to unmount"
    # The helper first, so that nothing is left to take the mount down.
    kill -KILL "$helper"
    kill -KILL "$runtime" "$panel"
    wait_for_status "$runtime"
    wait_until 20 gone "$panel" || fail "$how: the panel outlived SIGKILL"
    [ "$(leftover_mounts)" -eq 1 ] || fail "$how: no dead mount: $(grep -F "$root_seen/tmp/" /proc/self/mountinfo)"
    start_appimage "$how"
    close_expecting_success "$window" "$runtime"
    expect_nothing_left "$how, after the whole tree was killed"
done
echo "hard kill test passed: nohup, a killed runtime and a killed tree, as root and as a user"
