# Shared by tests/packaging/appimage_*_test.sh: where scripts/appimage put its
# output, and the shared list of libraries that the AppImage must not bundle.
set -euo pipefail
: "${VELORN_SOURCE:?}" "${VELORN_APPIMAGE_OUT:?}" "${VELORN_TESTDATA:?}"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

exclude_list=$VELORN_TESTDATA/appimage/excludelist.txt
if [ ! -f "$exclude_list" ]; then
    echo "SKIP: $exclude_list is absent (no ../shared/testdata beside this checkout)"
    exit 77
fi
mapfile -t excluded < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$exclude_list")
is_excluded() {
    local x
    for x in "${excluded[@]}"; do [ "$x" = "$1" ] && return 0; done
    return 1
}

out=$VELORN_APPIMAGE_OUT
appdir=$out/Velorn.AppDir
version=$(sed -n 's/^project(velorn VERSION \([0-9.]*\).*/\1/p' "$VELORN_SOURCE/CMakeLists.txt")
image=$out/Velorn-Linux-$version-x86_64.squashfs
appimage=$out/Velorn-Linux-$version-x86_64.AppImage
# The stand-in runtime: any small ELF file whose sections end the file.
standin_runtime=/usr/bin/true

# The panel and every bundled library: what the AppImage brings of its own.
shipped_elves() {
    printf '%s\n' "$appdir/usr/bin/velorn" "$appdir"/usr/lib/*.so*
}
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
