#!/usr/bin/env bash
# What the AppImage weighs, side by side for one or more outputs of
# scripts/appimage: the runtime in front, the whole image, and the panel's own
# part (the runtime and the image made again from the same AppDir, with the
# same compression and block size, without the service's components in
# usr/lib/velorn), then what the AppDir holds: the panel, the bundled
# libraries, the notices.
#
#   bench/appimage_size.sh OUTDIR...
set -euo pipefail
[ $# -ge 1 ] || { sed -n '9s/^# \{0,1\}//p' "$0" >&2; exit 2; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mb() { awk -v b="$1" 'BEGIN { printf "%.3f", b / 1e6 }'; }
printf '%-28s %9s %9s %9s %9s %9s %9s %9s\n' "MB (10^6 bytes)" runtime image own-image own-part panel libraries notices
for out in "$@"; do
    appdir=$out/Velorn.AppDir
    appimage=$(ls "$out"/Velorn-Linux-*-x86_64.AppImage | head -n1)
    image=${appimage%.AppImage}.squashfs
    [ -d "$appdir" ] && [ -f "$appimage" ] && [ -f "$image" ] ||
        { echo "no AppDir, image and AppImage in $out: run scripts/appimage first" >&2; exit 1; }
    image_bytes=$(stat -c %s "$image")
    runtime_bytes=$(($(stat -c %s "$appimage") - image_bytes))
    # The block size as the superblock records it, so that the panel's own
    # image is made as the shipped one was.
    block=$(od -An -tu4 -j 12 -N 4 "$image" | tr -d ' ')
    mksquashfs "$appdir" "$scratch/own.squashfs" -noappend -all-root -no-xattrs -comp zstd -Xcompression-level 19 \
        -b "$block" -e usr/lib/velorn -quiet -no-progress >/dev/null
    own_bytes=$(stat -c %s "$scratch/own.squashfs")
    libraries=$(cat /dev/null "$appdir"/usr/lib/*.so* | wc -c)
    notices=$(du -sb "$appdir/usr/share/doc" | cut -f1)
    printf '%-28s %9s %9s %9s %9s %9s %9s %9s\n' "$(basename "$out") ($((block / 1024)) KiB)" "$(mb "$runtime_bytes")" \
        "$(mb "$image_bytes")" "$(mb "$own_bytes")" "$(mb $((runtime_bytes + own_bytes)))" \
        "$(mb "$(stat -c %s "$appdir/usr/bin/velorn")")" "$(mb "$libraries")" "$(mb "$notices")"
done
