# Shared by tests/packaging/appimage_*_test.sh: where scripts/appimage put its
# output, and the list of libraries that the AppImage leaves to the host.
set -euo pipefail
: "${VELORN_SOURCE:?}" "${VELORN_APPIMAGE_OUT:?}" "${VELORN_BIN:?}"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# PATH as /proc/self/mountinfo writes it, where a space, tab, newline or
# backslash is an octal escape: a temporary folder's path may hold them.
mountinfo_path() {
    local path=${1//\\/\\134}
    path=${path// /\\040}
    path=${path//$'\t'/\\011}
    printf '%s' "${path//$'\n'/\\012}"
}
# Runs COMMAND... MOUNT for every mount under the folder DIR: unmount_under
# DIR COMMAND...
unmount_under() {
    local dir=$1 point
    shift
    while read -r point; do
        "$@" "$(printf '%b' "$point")" || true
    done < <(PREFIX="$(mountinfo_path "$dir")/" awk 'index($5, ENVIRON["PREFIX"]) == 1 {print $5}' /proc/self/mountinfo)
}

list_names() { sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$1"; }
exclude_list=$VELORN_SOURCE/packaging/host-libraries.txt
polkit_list=$VELORN_SOURCE/packaging/polkit-libraries.txt
mapfile -t host_excluded < <(list_names "$exclude_list")
# The polkit agent's own: the host's because polkit is, not because every
# desktop has them.
mapfile -t polkit_excluded < <(list_names "$polkit_list")
# The accessibility module's own: the host's because its screen reader's are.
a11y_list=$VELORN_SOURCE/packaging/a11y-libraries.txt
mapfile -t a11y_excluded < <(list_names "$a11y_list")
excluded=("${host_excluded[@]}" "${polkit_excluded[@]}" "${a11y_excluded[@]}")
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
# The runtime this build made, which scripts/appimage puts in front.
runtime=$VELORN_BIN/appimage-runtime

# The panel (started by the agent's name, a link, it is the polkit agent),
# the agent's polkit module, and every bundled library: what the AppImage
# brings of its own. The module is among usr/lib's libraries.
agent=$appdir/usr/bin/velorn-polkit-agent
polkit_side=$appdir/usr/lib/libvelorn-polkit-side.so
a11y_module=$appdir/usr/lib/libvelorn-a11y.so
shipped_elves() {
    printf '%s\n' "$appdir/usr/bin/velorn" "$appdir"/usr/lib/*.so*
}
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'; }
