#!/usr/bin/env bash
# A damaged AppImage says what is wrong in one line and exits 127, through
# FUSE and through extraction alike, and leaves no mount or folder behind:
# cut short right after the runtime, inside the squashfs superblock, inside
# the image's data and one byte before its end; with no image at all; with
# the squashfs magic broken; and with a superblock that lies. A refused entry
# name is shown without the terminal controls it carries, and a refused
# --appimage-extract leaves no partial squashfs-root. A fault in the thread
# that serves the mount still gives one line and 127.
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
export TMPDIR=$work/tmp
mkdir "$TMPDIR"
# A failure may leave a mount behind: fusermount3 takes it down, as whoever
# made it, and the removal stays on this file system whatever is left.
trap 'unmount_under "$work" fusermount3 -u -z; rm -rf --one-file-system "$work"' EXIT
work_seen=$(mountinfo_path "$work")  # as /proc/self/mountinfo shows it

offset=$("$appimage" --appimage-offset)
size=$(stat -c %s "$appimage")
damaged() {
    local name=$1
    cp "$appimage" "$work/$name.AppImage"
    echo "$work/$name.AppImage"
}
cut_at() { truncate -s "$2" "$(damaged "$1")"; }
write_at() { printf "$3" | dd of="$(damaged "$1")" bs=1 seek="$2" conv=notrunc status=none; }

cut_at no-image "$offset"
cut_at in-superblock $((offset + 40))
cut_at in-data $((offset + (size - offset) / 2))
# The image is padded to 4 KiB; its superblock says how much of it is used.
used=$(od -An -tu8 -j $((offset + 40)) -N 8 "$appimage" | tr -d ' ')
cut_at one-byte-short $((offset + used - 1))
write_at wrong-magic "$offset" 'nope'
# The block size, at byte 12 of the superblock, is not a power of two.
write_at lying-superblock $((offset + 12)) '\003\000\001\000'
# The inode table's start, at byte 64, points past the end.
write_at lying-tables $((offset + 64)) '\377\377\377\377\377\377\000\000'

failures=0
for file in "$work"/*.AppImage; do
    name=${file##*/}
    for how in fuse extract; do
        extract=""
        [ "$how" = extract ] && extract=1
        set +e
        err=$(APPIMAGE_EXTRACT_AND_RUN=$extract timeout 60 "$file" 2>&1 >/dev/null)
        status=$?
        set -e
        lines=$(printf '%s\n' "$err" | grep -c .)
        if [ "$status" -ne 127 ] || [ "$lines" -ne 1 ]; then
            echo "FAIL: $name ($how): status $status, $lines lines: $err"
            failures=$((failures + 1))
        elif grep -qF " $work_seen/" /proc/self/mountinfo || [ -n "$(ls -A "$TMPDIR")" ]; then
            echo "FAIL: $name ($how): left behind: $(ls -A "$TMPDIR")"
            failures=$((failures + 1))
        else
            echo "$name ($how): $err"
        fi
    done
done
[ "$failures" -eq 0 ] || fail "$failures damaged files were not refused cleanly"

# An entry whose name holds "/" and terminal controls: the copy refuses it,
# and the line that names it shows none of the controls.
mkdir -p "$work/hostile/$(printf 'a_b\302\233c\033]0;x\007')"
printf '#!/bin/sh\n' >"$work/hostile/AppRun"
chmod 755 "$work/hostile/AppRun"
mksquashfs "$work/hostile" "$work/hostile.sqfs" -noappend -noI -noD -noF -noX -comp zstd -quiet >/dev/null
python3 -c 'import sys; p = sys.argv[1]; d = open(p, "rb").read(); open(p, "wb").write(d.replace(b"a_b", b"a/b", 1))' \
    "$work/hostile.sqfs"
cat "$runtime" "$work/hostile.sqfs" >"$work/hostile-name.run"
chmod 755 "$work/hostile-name.run"
set +e
err=$(APPIMAGE_EXTRACT_AND_RUN=1 timeout 60 "$work/hostile-name.run" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 127 ] && [ "$(printf '%s\n' "$err" | grep -c .)" -eq 1 ] || fail "a hostile name gave $status: $err"
printf '%s' "$err" | python3 -c 'import sys; t = sys.stdin.buffer.read().decode("utf-8"); sys.exit(any(ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f for c in t))' ||
    fail "the line shows a control: $(printf '%s' "$err" | od -c | head -3)"
[ -z "$(ls -A "$TMPDIR")" ] || fail "a hostile name left: $(ls -A "$TMPDIR")"
echo "hostile name: $err"
# --appimage-extract stops at it too, after AppRun: the half-made
# squashfs-root goes with the refusal.
mkdir "$work/here"
set +e
err=$(cd "$work/here" && timeout 60 "$work/hostile-name.run" --appimage-extract 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 127 ] && [ "$(printf '%s\n' "$err" | grep -c .)" -eq 1 ] || fail "--appimage-extract of a hostile name gave $status: $err"
[ -z "$(ls -A "$work/here")" ] || fail "--appimage-extract left: $(ls -A "$work/here")"

# The packaging tests' runtime faults on the first read it serves, as a
# damaged image could make the reader do; the mount goes with it, taken down
# by the helper that waits to unmount.
cat "$VELORN_BIN/appimage-runtime-fault-in-read" "$image" >"$work/fault-in-read.run"
chmod 755 "$work/fault-in-read.run"
set +e
err=$(timeout 60 "$work/fault-in-read.run" 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 127 ] && [ "$(printf '%s\n' "$err" | grep -c .)" -eq 1 ] && [[ $err == *"reading it failed" ]] ||
    fail "a fault in the serving thread gave $status: $err"
for _ in $(seq 100); do grep -qF " $work_seen/" /proc/self/mountinfo || break; sleep 0.2; done
! grep -F " $work_seen/" /proc/self/mountinfo || fail "a fault in the serving thread left its mount"
echo "fault in the serving thread: $err"
echo "damaged test passed"
