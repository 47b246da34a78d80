#!/usr/bin/env bash
# The AppDir runs where only a host's own libraries exist: a chroot holding
# the dynamic loader, the excluded libraries with their dependencies, a shell
# for AppRun and the OpenGL driver files, all copied from this machine, and
# /proc.
# Without a display AppRun prints one "Error: " line and exits 1 (so every
# library resolved); with an Xvfb display the window opens, nothing is loaded
# from outside the AppDir but the host's excluded libraries, what they bring
# and the GL driver, and a close exits 0. Needs root for chroot.
source "$(dirname "$0")/lib.sh"
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the chroot needs root"
    exit 77
fi
source "$VELORN_SOURCE/tests/window/lib.sh"

multiarch=/usr/lib/x86_64-linux-gnu
root=$(mktemp -d)
on_exit "rm -rf --one-file-system $root"
mkdir -p "$root$multiarch" "$root/usr/bin" "$root/tmp" "$root/dev"
ln -s usr/lib "$root/lib"
ln -s usr/lib64 "$root/lib64"
ln -s usr/bin "$root/bin"
chmod 1777 "$root/tmp"
mknod -m 666 "$root/dev/null" c 1 3

# Copies files and what they need, under the names the loader looks for; hard
# links where possible, since the GL driver stack is large.
declare -A host_brought=()
copy_in() {
    local path target line dep
    for path in "$@"; do
        target=$root$path
        [ -e "$target" ] && continue
        mkdir -p "$(dirname "$target")"
        ln "$(readlink -f "$path")" "$target" 2>/dev/null || cp -L "$path" "$target"
        while read -r line; do
            [[ $line =~ ^([^[:space:]]+)\ =\>\ (/[^[:space:]]+) ]] || continue
            dep=${BASH_REMATCH[2]}
            host_brought[${BASH_REMATCH[1]}]=1
            copy_in "$multiarch/${dep##*/}"
        done < <(ldd "$path" 2>/dev/null)
    done
}
copy_in /usr/lib64/ld-linux-x86-64.so.2 /usr/bin/sh /usr/bin/dash /usr/bin/readlink /usr/bin/dirname
for soname in "${excluded[@]}"; do
    [ -e "$multiarch/$soname" ] && copy_in "$multiarch/$soname"
done
driver=("$multiarch/libGLX_mesa.so.0" "$multiarch/dri/swrast_dri.so")
copy_in "${driver[@]}"
for path in "${driver[@]}"; do host_brought[${path##*/}]=1; done
# libX11's own data, without which it cannot set a UTF-8 window title.
mkdir -p "$root/usr/share/X11"
cp -a /usr/share/X11/locale /usr/share/X11/XErrorDB "$root/usr/share/X11/"
cp -a "$appdir" "$root/AppDir"
# As on every host: the loader reads /proc/self/exe to expand the panel's
# $ORIGIN.
mkdir "$root/proc"
if ! mount -t proc proc "$root/proc"; then
    echo "SKIP: cannot mount /proc for the chroot here (a container without CAP_SYS_ADMIN?)"
    exit 77
fi
on_exit "umount $root/proc"

chroot=$(PATH=$PATH:/usr/sbin:/sbin command -v chroot) || fail "no chroot command"
in_chroot() { exec env -i PATH=/usr/bin HOME=/tmp "$@" "$chroot" "$root" /AppDir/AppRun; }

set +e
err=$(in_chroot 2>&1 >/dev/null)
status=$?
set -e
[ "$status" -eq 1 ] || fail "without a display the status was $status: $err"
[ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] && [[ $err == "Error: "* ]] || fail "expected one Error: line, got: $err"

ensure_display
in_chroot DISPLAY="$DISPLAY" >"$root/tmp/out" 2>&1 &
pid=$!
on_exit "kill $pid 2>/dev/null"
window=$(wait_for_window Velorn) || fail "no window appeared: $(cat "$root/tmp/out")"
sleep 1
screenshot "$window" "$VELORN_ARTIFACTS/appimage-chroot.png"

mapped=$(awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" | sort -u)
[ -n "$mapped" ] || fail "no library mapped"
from_appdir=0
for path in $mapped; do
    if [[ $path == "$root/AppDir/"* ]]; then
        from_appdir=$((from_appdir + 1))
        continue
    fi
    name=${path##*/}
    [ ! -e "$appdir/usr/lib/$name" ] || fail "$name is bundled but was loaded from $path"
    is_excluded "$name" || [ -n "${host_brought[$name]:-}" ] || fail "$path is neither excluded nor the host's"
done
[ "$from_appdir" -gt 10 ] || fail "only $from_appdir libraries came from the AppDir: $mapped"

close_expecting_success "$window" "$pid"
echo "chroot test passed: $from_appdir mapped files from the AppDir"
