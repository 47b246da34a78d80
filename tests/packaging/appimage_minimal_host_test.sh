#!/usr/bin/env bash
# The AppImage on a host with only X, Mesa's GLX and fuse3
# (tests/packaging/chroot.sh with minimal_host): no libOpenGL.so.0, and no
# /etc/mtab, without which fusermount3 cannot take a user's mount down. As a
# user it runs from an extracted copy, with its one line, and opens the
# window; five starts that fail (no display) leave no mount and no folder.
# Root still mounts. A mount left by an earlier start that cannot be taken
# down is reported once in five starts, and its marker goes with it.
# shellcheck disable=SC2034 # read by chroot.sh
minimal_host=true
source "$(dirname "$0")/lib.sh"
source "$VELORN_SOURCE/tests/window/lib.sh"
source "$(dirname "$0")/chroot.sh"
[ ! -e "$root$multiarch/libOpenGL.so.0" ] || fail "the minimal host has libOpenGL.so.0"
[ ! -e "$root/etc/mtab" ] || fail "the minimal host has /etc/mtab"
log=$root/tmp/out
notice="Velorn AppImage: cannot mount with FUSE (/usr/bin/fusermount3 could not unmount it here: /etc/mtab is missing); running from an extracted copy instead"

# Five starts without a display, as user $1; each says why it copies and
# fails with the panel's one line. $2 counts the lines of the earlier
# start's mount reported in all five.
fail_five_times() {
    local how=$1 i status err reported=0
    for i in 1 2 3 4 5; do
        set +e
        err=$("$how" /Velorn.AppImage 2>&1 >/dev/null)
        status=$?
        set -e
        [ "$status" -eq 1 ] || fail "start $i without a display: status $status: $err"
        grep -qxF "$notice" <<<"$err" || fail "start $i without a display: no notice: $err"
        grep -q '^Error: ' <<<"$err" || fail "start $i without a display: no Error: line: $err"
        reported=$((reported + $(grep -c 'left mounted by an earlier start' <<<"$err" || true)))
    done
    [ "$reported" -eq "$2" ] || fail "the earlier start's mount was reported $reported times, not $2"
}
fail_five_times as_user 0
expect_nothing_left "five starts without a display"

ensure_display
start_appimage as_user
copy=$(runtime_folders extract)
[ -n "$copy" ] || fail "no extracted copy: $(cat "$log")"
[ "$(leftover_mounts)" -eq 0 ] || fail "a user's mount was made: $(grep -F "$root/tmp/" /proc/self/mountinfo)"
grep -q " $copy/usr/bin/velorn$" "/proc/$panel/maps" || fail "the panel was not read from $copy"
screenshot "$window" "$VELORN_ARTIFACTS/appimage-minimal-host.png"
close_expecting_success "$window" "$runtime"
[ "$(cat "$log")" = "$notice" ] || fail "expected the one notice, got: $(cat "$log")"
expect_nothing_left "a user's window"

# Root unmounts by itself, with no table to read.
start_appimage in_root
mount=$(runtime_folders mount)
[ -n "$mount" ] && grep -q " $mount " /proc/self/mountinfo || fail "root: no FUSE mount: $(cat "$log")"
close_expecting_success "$window" "$runtime"
[ ! -s "$log" ] || fail "root: the runtime or panel wrote: $(cat "$log")"
expect_nothing_left "root's window"

# A mount that an earlier start, killed outright with its helper, left
# while /etc/mtab was there.
ln -s ../proc/self/mounts "$root/etc/mtab"
start_appimage as_user
helper=$(pgrep -P "$runtime" -x fusermount3) || fail "no fusermount3 waiting to unmount"
kill -KILL "$helper"
kill -KILL "$runtime" "$panel"
wait_for_status "$runtime"
[ "$(leftover_mounts)" -eq 1 ] || fail "no dead mount: $(grep -F "$root/tmp/" /proc/self/mountinfo)"
rm "$root/etc/mtab"
fail_five_times as_user 1
[ "$(leftover_mounts)" -eq 1 ] || fail "expected the one dead mount: $(grep -F "$root/tmp/" /proc/self/mountinfo)"
# Once root has taken it down, the next start clears its folder and marker.
grep -o " $root/tmp/\.mount_Velorn[^ ]*" /proc/self/mountinfo | xargs -r -n1 umount -l
fail_five_times as_user 0
expect_nothing_left "after root took the earlier mount down"
echo "minimal host test passed: a user's window from a copy, five failed starts, root's mount, an earlier mount reported once"
