#!/usr/bin/env bash
# Makes the AppImage once, with a stand-in runtime and the stand-in service
# components, for the other appimage.* tests.
source "$(dirname "$0")/lib.sh"
rm -rf "$out"
bash "$VELORN_SOURCE/scripts/appimage" --stand-ins --runtime "$standin_runtime" "$out" ||
    fail "scripts/appimage failed"
[ -d "$appdir" ] && [ -f "$image" ] && [ -f "$appimage" ] || fail "missing output: $(ls -A "$out")"
echo "AppDir $(du -sb "$appdir" | cut -f1) bytes, image $(stat -c %s "$image") bytes," \
    "$(ls "$appdir/usr/lib" | grep -c '\.so') libraries bundled"
