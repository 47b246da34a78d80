#!/usr/bin/env bash
# The one file users run, on a host that has only what every desktop host
# has (tests/packaging/chroot.sh): started as root and as an ordinary user it
# mounts itself through FUSE and opens the window, with the panel and its
# bundled libraries read from the mount; without FUSE it says so in one line
# and runs from an extracted copy; the fusermount3 that waits to unmount
# writes to the runtime's own stderr; a close exits 0; SIGTERM to it ends the
# panel as a close does; SIGKILL to the panel gives 137; FUSERMOUNT_PROG
# names the mount helper when fusermount3 is elsewhere. Nothing is left
# mounted or in the temporary folder afterwards. Without a display it exits 1
# with the panel's one "Error: " line.
source "$(dirname "$0")/lib.sh"
source "$VELORN_SOURCE/tests/window/lib.sh"
source "$(dirname "$0")/chroot.sh"

set +e
err=$(in_root /Velorn.AppImage 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 1 ] || fail "without a display the status was $status: $err"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ $err == "Error: "* ]] || fail "expected one Error: line, got: $err"
expect_nothing_left "without a display"

ensure_display
log=$root/tmp/out

# Every library the panel maps comes from under $1 (the mount or the
# extracted copy), but what the host keeps and what that brings.
expect_mapped_from() {
    local under=$1 path name from_image=0
    local mapped
    # A file's path is the rest of its line, spaces and all.
    mapped=$(sed -nE 's/^([^ ]+ ){4}[^ ]+ +//p' "/proc/$panel/maps" | awk '/\.so|\/velorn$/' | sort -u)
    grep -qxF "$under/usr/bin/velorn" <<<"$mapped" || fail "the panel was not read from $under: $mapped"
    while IFS= read -r path; do
        if [[ $path == "$under/"* ]]; then
            from_image=$((from_image + 1))
            continue
        fi
        name=${path##*/}
        [ ! -e "$appdir/usr/lib/$name" ] || fail "$name is bundled but was loaded from $path"
        is_excluded "$name" || [ -n "${host_brought[$name]:-}" ] || fail "$path is neither the host's nor the image's"
    done <<<"$mapped"
    # The panel and each bundled library: GLFW opens the X11 extensions too.
    # The polkit module is the agent's alone, and the accessibility module a
    # screen reader's.
    local bundled
    bundled=$(ls "$appdir/usr/lib" | grep '\.so' | grep -vcxF -e "$(basename "$polkit_side")" -e "$(basename "$a11y_module")")
    [ "$from_image" -ge $((bundled + 1)) ] || fail "only $from_image files came from $under, of $bundled libraries and the panel"
}

for how in in_root as_user; do
    start_appimage "$how"
    mount=$(runtime_folders mount)
    [ -n "$mount" ] && grep -qF " $(mountinfo_path "$mount") " /proc/self/mountinfo ||
        fail "$how: no FUSE mount: $(cat "$log")"
    expect_mapped_from "$mount"
    # What it says when it unmounts, long after the mount, reaches the user.
    helper=$(pgrep -P "$runtime" -x fusermount3) || fail "$how: no fusermount3 waiting to unmount"
    [ "$(readlink "/proc/$helper/fd/2")" = "$(readlink "/proc/$runtime/fd/2")" ] ||
        fail "$how: fusermount3 writes to $(readlink "/proc/$helper/fd/2"), not the runtime's stderr"
    screenshot "$window" "$VELORN_ARTIFACTS/appimage-chroot-$how.png"
    close_expecting_success "$window" "$runtime"
    [ ! -s "$log" ] || fail "$how: the runtime or panel wrote: $(cat "$log")"
    expect_nothing_left "$how, closed"
done

# SIGTERM to the runtime reaches the panel, which ends as after a close.
start_appimage as_user
kill -TERM "$runtime"
wait_for_status "$runtime"
[ "$status" -eq 0 ] || fail "SIGTERM: the runtime exited with $status"
alive "$panel" && fail "SIGTERM: the panel still runs"
expect_nothing_left "SIGTERM"

# A killed panel: the runtime says 137 and still unmounts.
start_appimage as_user
kill -KILL "$panel"
wait_for_status "$runtime"
[ "$status" -eq 137 ] || fail "SIGKILL to the panel: the runtime exited with $status"
expect_nothing_left "SIGKILL to the panel"

# FUSERMOUNT_PROG names the helper, as on hosts that keep it elsewhere: a
# renamed fusermount3, with none under the usual name, still mounts.
mv "$root/usr/bin/fusermount3" "$root/usr/bin/velorn-test-mounter"
start_appimage as_user FUSERMOUNT_PROG=/usr/bin/velorn-test-mounter
mount=$(runtime_folders mount)
[ -n "$mount" ] && grep -qF " $(mountinfo_path "$mount") " /proc/self/mountinfo ||
    fail "FUSERMOUNT_PROG: no FUSE mount: $(cat "$log")"
close_expecting_success "$window" "$runtime"
[ ! -s "$log" ] || fail "FUSERMOUNT_PROG: the runtime or panel wrote: $(cat "$log")"
expect_nothing_left "FUSERMOUNT_PROG"
mv "$root/usr/bin/velorn-test-mounter" "$root/usr/bin/fusermount3"

# No FUSE on the host: one line says so, and the panel runs from a copy.
rm "$root/dev/fuse"
start_appimage as_user
copy=$(runtime_folders extract)
[ -n "$copy" ] || fail "no extracted copy: $(cat "$log")"
expect_mapped_from "$copy"
close_expecting_success "$window" "$runtime"
[ "$(wc -l <"$log")" -eq 1 ] && grep -qi 'fuse' "$log" || fail "expected one line about FUSE, got: $(cat "$log")"
expect_nothing_left "without FUSE"
echo "chroot test passed: as root and as a user through FUSE, and from a copy without it"
