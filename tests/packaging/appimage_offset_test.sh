#!/usr/bin/env bash
# The AppImage is this build's runtime followed by the image: the runtime, a
# static PIE (no program interpreter, no library to load), marks itself as
# type 2, names the offset where its ELF ends and the image
# begins, and gives the AppDir back exactly, contents, modes and links, with
# --appimage-extract and through its mount, where a file once opened is in
# the kernel's cache whole before anything reads it; stopped by SIGTERM
# while it copies, --appimage-extract removes what it wrote, as the other
# flows do, and exits 143.
source "$(dirname "$0")/lib.sh"
[ "$(stat -c %a "$appimage")" = 755 ] || fail "the AppImage's mode is $(stat -c %a "$appimage")"
[ "$(od -An -tx1 -j 8 -N 3 "$appimage" | tr -d ' ')" = 414902 ] || fail "no type 2 mark at byte 8"
readelf -h "$runtime" | grep -q 'Type:.*DYN' || fail "the runtime is not position-independent"
! readelf -l "$runtime" | grep -q INTERP || fail "the runtime names a program interpreter"
! readelf -d "$runtime" | grep -q NEEDED || fail "the runtime needs a shared library"

field() { od -An -tu"$2" -j "$1" -N "$2" "$appimage" | tr -d ' '; }
elf_end=$(($(field 40 8) + $(field 58 2) * $(field 60 2)))
offset=$("$appimage" --appimage-offset) || fail "--appimage-offset failed"
[ "$offset" = "$elf_end" ] || fail "--appimage-offset says $offset, the ELF ends at $elf_end"
[ "$offset" -eq "$(stat -c %s "$runtime")" ] || fail "the runtime is $(stat -c %s "$runtime") bytes, the offset $offset"
cmp -n "$offset" "$appimage" "$runtime" || fail "the AppImage does not begin with the runtime"
cmp <(tail -c +"$((offset + 1))" "$appimage") "$image" || fail "the image does not follow the runtime"

work=$(mktemp -d)
mounting=""
trap 'if [ -n "$mounting" ]; then kill -TERM "$mounting" 2>/dev/null; wait "$mounting"; fi; rm -rf "$work"' EXIT
listing() { (cd "$1" && find . -printf '%p %y %m %s %l\n' | sort); }
(cd "$work" && "$appimage" --appimage-extract >/dev/null) || fail "--appimage-extract failed"
diff -r --no-dereference "$appdir" "$work/squashfs-root" || fail "the extracted AppDir differs"
diff <(listing "$appdir") <(listing "$work/squashfs-root") || fail "modes, sizes or links differ"

"$appimage" --appimage-mount >"$work/mounted" &
mounting=$!
until [ -s "$work/mounted" ] || ! kill -0 "$mounting" 2>/dev/null; do sleep 0.1; done
mounted=$(head -n1 "$work/mounted")
[ -d "$mounted/usr" ] || fail "--appimage-mount printed no mount: $mounted"
# The panel (many blocks, the last one short), a library held in a fragment,
# and AppRun: each only opened, never read, until the cache holds all of it.
cached_whole() { [ "$(fincore --bytes --noheadings --output RES "$1")" -ge "$(stat -c %s "$1")" ]; }
for file in usr/bin/velorn usr/lib/libXinerama.so.1 AppRun; do
    exec 3<"$mounted/$file"
    for _ in $(seq 200); do cached_whole "$mounted/$file" && break; sleep 0.1; done
    cached_whole "$mounted/$file" || fail "$file was opened but not pushed whole: $(fincore "$mounted/$file")"
    exec 3<&-
done
diff -r --no-dereference "$appdir" "$mounted" || fail "the mounted AppDir differs"
# A folder's size there is squashfs's own; diff -r compared the files'.
shape() { listing "$1" | awk '$2 == "d" { $4 = "" } 1'; }
diff <(shape "$appdir") <(shape "$mounted") || fail "modes or links differ in the mount"
kill -TERM "$mounting"
wait "$mounting" || fail "--appimage-mount ended with $?"
mounting=""

mkdir "$work/stopped"
(cd "$work/stopped" && exec "$appimage" --appimage-extract) >/dev/null 2>"$work/stopped.err" &
extracting=$!
# Polled without a pause: the copy takes a fraction of a second.
until [ -e "$work/stopped/squashfs-root/usr" ] || ! kill -0 "$extracting" 2>/dev/null; do :; done
kill -TERM "$extracting" 2>/dev/null || true
set +e
wait "$extracting"
status=$?
set -e
[ "$status" -eq 143 ] || fail "--appimage-extract given SIGTERM while copying exited with $status: $(cat "$work/stopped.err")"
[ -z "$(ls -A "$work/stopped")" ] || fail "a stopped --appimage-extract left: $(ls -A "$work/stopped")"
echo "offset test passed: the image begins at $offset"
