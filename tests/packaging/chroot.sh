# A host that has only what every desktop host has, for the packaging tests
# that run the AppImage as a user would: a chroot holding the dynamic loader,
# the libraries left to the host with their dependencies, a shell for AppRun,
# the OpenGL driver files, X11's locale data, Debian's setuid fusermount3, a
# FUSE device that anyone may open (as on real hosts), /proc, and the
# AppImage. Sourced after lib.sh and tests/window/lib.sh; needs root.
#
# Sets: root (the chroot), host_brought (libraries the host's own files
# brought in), in_root (runs a command in the chroot as root), as_user (the
# same as user 65534); user 65533 is a second user of the same host.
#
# With minimal_host=true set before, the host is one that has only X, Mesa's
# GLX and fuse3, as some users' are: of the libraries left to the host, only
# those that these packages bring with what they depend on, so no
# libOpenGL.so.0 (libopengl0) and no libEGL.so.1; and no /etc/mtab.
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: the chroot needs root"
    exit 77
fi

# Laid out with the modes of every host, whatever umask the test runs under:
# under 077 the ordinary user could not enter /usr.
umask 022
multiarch=/usr/lib/x86_64-linux-gnu
root=$(mktemp -d)
chmod 755 "$root"  # for the ordinary user too
on_exit "rm -rf --one-file-system $(printf %q "$root")"
root_seen=$(mountinfo_path "$root")  # as /proc/self/mountinfo shows it
# A mount of its own, as a host's root is: fusermount3 makes its view of the
# mounts private from there when it unmounts, and says so if it cannot.
if ! mount --bind "$root" "$root"; then
    echo "SKIP: cannot bind-mount the chroot here (a container without CAP_SYS_ADMIN?)"
    exit 77
fi
on_exit "umount -l $(printf %q "$root")"
# A failed test may leave a mount of the image behind; it goes first.
on_exit "unmount_under $(printf %q "$root/tmp") umount -l"
mkdir -p "$root$multiarch" "$root/usr/bin" "$root/tmp" "$root/dev" "$root/etc" "$root/run"
ln -s usr/lib "$root/lib"
ln -s usr/lib64 "$root/lib64"
ln -s usr/bin "$root/bin"
chmod 1777 "$root/tmp"
mknod -m 666 "$root/dev/null" c 1 3
# Real hosts let everyone open /dev/fuse; this machine's own node is 0600.
mknod -m 666 "$root/dev/fuse" c 10 229
printf 'root:x:0:0::/root:/bin/sh\nneighbour:x:65533:65533::/tmp:/bin/sh\nnobody:x:65534:65534::/tmp:/bin/sh\n' \
    >"$root/etc/passwd"
printf 'root:x:0:\nneighbour:x:65533:\nnogroup:x:65534:\n' >"$root/etc/group"
# As on most hosts; fusermount3 reads it.
${minimal_host:-false} || ln -s ../proc/self/mounts "$root/etc/mtab"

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
# The minimal host's libraries: those of its packages as this machine has
# them installed, with every package they depend on.
minimal_packages=(xvfb libgl1 libglx-mesa0 libgl1-mesa-dri fuse3 libc6 libstdc++6 libgcc-s1)
host_has() {
    ${minimal_host:-false} || return 0
    if [ -z "${minimal_files:-}" ]; then
        local packages
        packages=$(apt-cache depends --recurse --installed --no-recommends --no-suggests \
            --no-conflicts --no-breaks --no-replaces --no-enhances "${minimal_packages[@]}" |
            sed -n 's/^\([^ <][^ ]*\)$/\1/p')
        # shellcheck disable=SC2086 # one package a word
        minimal_files=$(dpkg -L $packages 2>/dev/null | sed 's|.*/||' | sort -u)
        [ -n "$minimal_files" ] || fail "cannot list the files of ${minimal_packages[*]}"
    fi
    grep -qxF "$1" <<<"$minimal_files"
}
for soname in "${excluded[@]}"; do
    [ -e "$multiarch/$soname" ] && host_has "$soname" && copy_in "$multiarch/$soname"
done
driver=("$multiarch/libGLX_mesa.so.0" "$multiarch/dri/swrast_dri.so")
copy_in "${driver[@]}"
for path in "${driver[@]}"; do host_brought[${path##*/}]=1; done
# The setuid helper FUSE needs for an ordinary user's mount; a copy, since a
# hard link would share the host's file.
rm -f "$root/usr/bin/fusermount3"
install -m 4755 /usr/bin/fusermount3 "$root/usr/bin/fusermount3"
# libX11's own data, without which it cannot set a UTF-8 window title.
mkdir -p "$root/usr/share/X11"
cp -a /usr/share/X11/locale /usr/share/X11/XErrorDB "$root/usr/share/X11/"
install -m 755 "$appimage" "$root/Velorn.AppImage"
# As on every host: the loader reads /proc/self/exe to expand the panel's
# $ORIGIN, and fusermount3 reads the mounts there.
mkdir "$root/proc"
if ! mount -t proc proc "$root/proc"; then
    echo "SKIP: cannot mount /proc for the chroot here (a container without CAP_SYS_ADMIN?)"
    exit 77
fi
on_exit "umount $(printf %q "$root/proc")"

chroot_command=$(PATH=$PATH:/usr/sbin:/sbin command -v chroot) || fail "no chroot command"
# The host's environment stays outside; DISPLAY and the like are passed as
# NAME=VALUE arguments before the command. Each replaces the shell it runs
# in, so that a background one's $! is the command's own process: run them
# with & or inside $(...).
in_root() { exec env -i PATH=/usr/bin HOME=/tmp "$chroot_command" "$root" /usr/bin/env "$@"; }
as_user() {
    exec env -i PATH=/usr/bin HOME=/tmp "$chroot_command" --userspec=65534:65534 "$root" /usr/bin/env "$@"
}
copy_in /usr/bin/env

# The stand-in service components are built against this machine's
# libraries, which a real host need not have: they get a folder of their own,
# named only to them.
standin_libs=/standin/lib
copy_standin_libraries() {
    local component lib
    mkdir -p "$root$standin_libs"
    for component in "$appdir/usr/lib/velorn/velorn-install" "$appdir/usr/lib/velorn/velorn-daemon"; do
        ldd "$component" | awk '$2 == "=>" && $3 ~ /^\// {print $3}' | while read -r lib; do
            [ -e "$root$standin_libs/${lib##*/}" ] || cp -L "$lib" "$root$standin_libs/"
        done
    done
}

# The mounts of the AppImage left in the host's view, and the runtime's
# folders left in the chroot's temporary folder.
leftover_mounts() { grep -cF " $root_seen/tmp/.mount_Velorn" /proc/self/mountinfo || true; }
# Found by name alone: root may not look into an ordinary user's FUSE mount.
runtime_folders() { compgen -G "$root/tmp/.$1_Velorn*" || true; }
leftover_folders() { (runtime_folders mount; runtime_folders extract) | grep -c . || true; }
no_mount_left() { [ "$(leftover_mounts)" -eq 0 ]; }
expect_nothing_left() {
    wait_until 20 no_mount_left || fail "$1: a mount is left: $(grep -F "$root_seen/tmp/" /proc/self/mountinfo)"
    [ "$(leftover_folders)" -eq 0 ] || fail "$1: folders are left: $(ls -a "$root/tmp")"
}

# Starts the AppImage in the chroot with `$1` (in_root or as_user), the rest
# going to env before it (NAME=VALUE, or a command such as nohup to run it
# through), logging to $log; sets runtime, panel and window. Needs a display.
start_appimage() {
    local how=$1
    shift
    "$how" DISPLAY="$DISPLAY" "$@" /Velorn.AppImage >"$log" 2>&1 &
    runtime=$!
    on_exit "kill -KILL $runtime 2>/dev/null"
    window=$(wait_for_window Velorn) || fail "no window appeared: $(cat "$log")"
    panel=$(pgrep -P "$runtime" -x velorn) || fail "no panel under the runtime"
}

# Sets status to how the background process $1 ended.
wait_for_status() {
    set +e
    wait "$1"
    status=$?
    set -e
}
