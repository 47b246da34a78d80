#!/usr/bin/env bash
# Makes the AppImage once, around this build's own runtime and with the
# stand-in service components, for the other appimage.* tests; the script
# is run as a user would, through its own run bit.
source "$(dirname "$0")/lib.sh"
rm -rf "$out"
[ -x "$VELORN_SOURCE/scripts/appimage" ] || fail "scripts/appimage has no run bit"
"$VELORN_SOURCE/scripts/appimage" --stand-ins "$out" || fail "scripts/appimage failed"
[ -d "$appdir" ] && [ -f "$image" ] && [ -f "$appimage" ] || fail "missing output: $(ls -A "$out")"
echo "AppDir $(du -sb "$appdir" | cut -f1) bytes, image $(stat -c %s "$image") bytes," \
    "AppImage $(stat -c %s "$appimage") bytes, runtime $(stat -c %s "$runtime") bytes," \
    "$(ls "$appdir/usr/lib" | grep -c '\.so') libraries bundled"
