#!/usr/bin/env bash
# The AppImage is this build's runtime followed by the image: the runtime, a
# static PIE (no program interpreter, no library to load), marks itself as
# type 2, names the offset where its ELF ends and the image
# begins, and gives the AppDir back exactly, contents, modes and links, with
# --appimage-extract.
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
echo "offset test passed: the image begins at $offset"
