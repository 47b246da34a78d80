#!/usr/bin/env bash
# The AppImage is this build's runtime followed by the image: the runtime, a
# static PIE (no program interpreter, no library to load), marks itself as
# type 2, names the offset where its ELF ends and the image
# begins, and gives the AppDir back exactly, contents, modes and links, with
# --appimage-extract; stopped by SIGTERM while it copies, that removes what
# it wrote, as the other flows do, and exits 143.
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
trap 'rm -rf "$work"' EXIT
listing() { (cd "$1" && find . -printf '%p %y %m %s %l\n' | sort); }
(cd "$work" && "$appimage" --appimage-extract >/dev/null) || fail "--appimage-extract failed"
diff -r --no-dereference "$appdir" "$work/squashfs-root" || fail "the extracted AppDir differs"
diff <(listing "$appdir") <(listing "$work/squashfs-root") || fail "modes, sizes or links differ"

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
