#!/usr/bin/env bash
# The AppImage is the runtime followed by the image: the image starts right
# after the runtime's ELF end (where a type 2 runtime looks for it), unsquashfs
# at that offset gives back the AppDir byte for byte, and the file is 0755.
source "$(dirname "$0")/lib.sh"
[ "$(stat -c %a "$appimage")" = 755 ] || fail "the AppImage's mode is $(stat -c %a "$appimage")"

field() { od -An -tu"$2" -j "$1" -N "$2" "$appimage" | tr -d ' '; }
offset=$(($(field 40 8) + $(field 58 2) * $(field 60 2)))
[ "$offset" -eq "$(stat -c %s "$standin_runtime")" ] || fail "the ELF ends at $offset"
cmp -n "$offset" "$appimage" "$standin_runtime" || fail "the AppImage does not begin with the runtime"
cmp <(tail -c +"$((offset + 1))" "$appimage") "$image" || fail "the image does not follow the runtime"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unsquashfs -q -n -o "$offset" -d "$work/AppDir" "$appimage" >/dev/null || fail "unsquashfs -o $offset failed"
diff -r --no-dereference "$appdir" "$work/AppDir" || fail "the unpacked AppDir differs"
(cd "$appdir" && find . -printf '%p %m %l\n' | sort) >"$work/made"
(cd "$work/AppDir" && find . -printf '%p %m %l\n' | sort) >"$work/unpacked"
diff "$work/made" "$work/unpacked" || fail "modes or links differ"
echo "offset test passed"
