#!/usr/bin/env bash
# An image that lies about a directory entry's name length, behind this
# build's runtime, on the host of tests/packaging/chroot.sh: started as root
# and as a user, through FUSE and from a copy, it says so in one line and
# exits 127, and leaves no mount or folder behind. The first entry of a root
# holding AppRun and 400 files claims a name of 3,000 bytes; the tables are
# left uncompressed so that the claim can be written in place.
source "$(dirname "$0")/lib.sh"
source "$VELORN_SOURCE/tests/window/lib.sh"
source "$(dirname "$0")/chroot.sh"

work=$(mktemp -d)
on_exit "rm -rf --one-file-system $(printf %q "$work")"
mkdir "$work/tree"
printf '#!/bin/sh\necho started\n' >"$work/tree/AppRun"
chmod 755 "$work/tree/AppRun"
for i in $(seq -w 1 400); do : >"$work/tree/file_${i}_with_a_longer_name_here"; done
mksquashfs "$work/tree" "$work/image" -noappend -noI -noD -noF -noX -no-xattrs -comp zstd -quiet >/dev/null
python3 - "$work/image" <<'PY'
import struct, sys
path = sys.argv[1]
image = bytearray(open(path, "rb").read())
directories = struct.unpack_from("<Q", image, 72)[0]
# The directory table's first metadata header (2 bytes), directory header
# (12 bytes), then the entry's offset, inode difference and type (6 bytes).
at = directories + 2 + 12 + 6
assert struct.unpack_from("<H", image, at)[0] == len("AppRun") - 1
struct.pack_into("<H", image, at, 3000)
open(path, "wb").write(image)
PY
cat "$runtime" "$work/image" >"$root/Lying.AppImage"
chmod 755 "$root/Lying.AppImage"

for how in in_root as_user; do
    for extract in "" 1; do
        what="$how${extract:+, extracting}"
        set +e
        err=$("$how" APPIMAGE_EXTRACT_AND_RUN="$extract" /Lying.AppImage 2>&1)
        status=$?
        set -e
        [ "$status" -eq 127 ] || fail "$what: status $status: $err"
        [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ $err == "Velorn AppImage: "*damaged* ]] ||
            fail "$what: expected one line saying the image is damaged, got: $err"
        expect_nothing_left "$what"
        echo "$what: $err"
    done
done
echo "lying image test passed: one line and 127 through FUSE and from a copy"
