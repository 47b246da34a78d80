#!/usr/bin/env bash
# The AppImage beside a hostile second user of the same host, in the
# host-only chroot (tests/packaging/chroot.sh) with FUSE's user_allow_other
# set: a FUSE mount of theirs in the temporary folder, named like the
# runtime's, whose server never answers and whose line in mountinfo is over
# 12 KB, neither holds up a start nor is touched by it; and an empty
# squashfs-root of theirs that anyone may write is refused by
# --appimage-extract, which writes nothing into it.
source "$(dirname "$0")/lib.sh"
source "$VELORN_SOURCE/tests/window/lib.sh"
source "$(dirname "$0")/chroot.sh"
work=$(mktemp -d)
on_exit "rm -rf $(printf %q "$work")"
printf 'user_allow_other\n' >"$root/etc/fuse.conf"

# The neighbour's server: their fusermount3 mounts, with 3000 spaces in the
# source, and hands the FUSE device to this script, which never reads it.
stalled=/tmp/.mount_VelornStalled
install -d -m 0755 -o 65533 -g 65533 "$root$stalled"
python3 - "$chroot_command" "$root" "$stalled" >"$work/server" <<'SERVER' &
import signal, socket, subprocess, sys

chroot, root, point = sys.argv[1:]
ours, theirs = socket.socketpair()
subprocess.run([chroot, "--userspec=65533:65533", root, "/usr/bin/fusermount3",
                "-o", "allow_other,fsname=" + " " * 3000, "--", point],
               env={"PATH": "/usr/bin", "_FUSE_COMMFD": str(theirs.fileno())},
               pass_fds=[theirs.fileno()], check=True)
_, device, _, _ = socket.recv_fds(ours, 1, 1)
print("mounted", flush=True)
signal.pause()
SERVER
server=$!
# Killed, its mount is dead; taken down after it, before chroot.sh's own.
on_exit "umount -l $(printf %q "$root$stalled") 2>/dev/null"
on_exit "kill $server"
stalled_line() { grep -F " $root_seen$stalled " /proc/self/mountinfo; }
wait_until 20 stalled_line || fail "the neighbour's mount was not made: $(cat "$work/server")"
[ "$(stalled_line | wc -c)" -gt 12000 ] || fail "the neighbour's mountinfo line is short: $(stalled_line | wc -c)"

# A start goes past it: the mount is made and kept until SIGTERM.
as_user /Velorn.AppImage --appimage-mount >"$work/mounted" 2>&1 &
runtime=$!
on_exit "kill -KILL $runtime 2>/dev/null"
printed_mount() { grep -q "^/tmp/.mount_Velorn" "$work/mounted"; }
wait_until 30 printed_mount || fail "the neighbour's mount held up a start: $(cat "$work/mounted")"
kill -TERM "$runtime"
wait_for_status "$runtime"
[ "$status" -eq 0 ] || fail "--appimage-mount ended with $status: $(cat "$work/mounted")"
stalled_line >/dev/null || fail "the neighbour's mount was taken down"
[ "$(runtime_folders mount)" = "$root$stalled" ] || fail "mount folders left: $(runtime_folders mount)"

# Their empty squashfs-root, writable by anyone, where the user extracts.
install -d -m 0777 -o 65533 -g 65533 "$root/tmp/squashfs-root"
set +e
err=$(as_user -C /tmp /Velorn.AppImage --appimage-extract 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 127 ] && [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] ||
    fail "extracting into the neighbour's folder gave $status: $err"
[ -z "$(ls -A "$root/tmp/squashfs-root")" ] || fail "it wrote into the neighbour's folder"
echo "neighbour test passed: their stalled mount held up nothing, their folder was refused: $err"
