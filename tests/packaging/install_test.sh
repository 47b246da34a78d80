#!/usr/bin/env bash
# `cmake --install` of the panel component gives the panel, its desktop entry,
# hicolor icons, AppStream metainfo, licence and notices, and the desktop entry
# and metainfo pass Debian's validators; the tools install apart from it.
set -euo pipefail
: "${VELORN_BUILD:?VELORN_BUILD must name the build folder}"
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$VELORN_BUILD" --prefix "$prefix/panel" --component panel >/dev/null
cmake --install "$VELORN_BUILD" --prefix "$prefix/tools" --component tools >/dev/null

id=app.velorn.Velorn
expected=(bin/velorn "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml"
    "share/icons/hicolor/scalable/apps/$id.svg" share/doc/velorn/LICENSE share/doc/velorn/THIRD-PARTY-NOTICES)
for size in 16 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x$size/apps/$id.png"); done
for path in "${expected[@]}"; do [ -s "$prefix/panel/$path" ] || fail "the panel component lacks $path"; done
for size in 16 256; do
    file "$prefix/panel/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "$size x $size" ||
        fail "the ${size} px icon is $(file -b "$prefix/panel/share/icons/hicolor/${size}x$size/apps/$id.png")"
done
[ ! -e "$prefix/panel/bin/velorn-ctl" ] || fail "the panel component carries the tools"
[ "$(ls "$prefix/tools/bin")" = "$(printf 'velorn-ctl\nvelorn-release\nvelorn-sim')" ] ||
    fail "the tools component holds: $(ls "$prefix/tools/bin")"
for page in man1/velorn-{ctl,release,sim}.1 ru/man1/velorn-{ctl,release,sim}.1; do
    [ -s "$prefix/tools/share/man/$page" ] || fail "the tools component lacks share/man/$page"
done
[ ! -e "$prefix/panel/share/man" ] || fail "the panel component carries manual pages"

desktop-file-validate "$prefix/panel/share/applications/$id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$prefix/panel/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
version=$(sed -n 's/^project(velorn VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")
grep -q "<release version=\"$version\"" "$prefix/panel/share/metainfo/$id.metainfo.xml" ||
    fail "the metainfo does not name release $version"
echo "install test passed"
