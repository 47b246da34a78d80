#!/usr/bin/env bash
# The project's lists of libraries left to the host: each name says why; each
# of the first is also on the shared list of what every desktop host
# provides, and the polkit agent's own are needed by its polkit module, the
# accessibility module's by it, never by the panel; no shipped program or
# library names an OpenGL front end.
source "$(dirname "$0")/lib.sh"
for list in "$exclude_list" "$polkit_list" "$a11y_list"; do
    while IFS= read -r line; do
        name=${line%%#*}
        name=${name//[[:space:]]/}
        [ -n "$name" ] || continue
        [[ $line == *"#"?* ]] || fail "$name gives no reason"
    done <"$list"
done
[ "${#host_excluded[@]}" -gt 0 ] || fail "the list is empty"
# Fails unless the libraries of list $1 are the module $2's alone ($3 names
# it): the panel links none of them, and the module each one.
the_modules_alone() {
    local -n names=$1
    local soname name
    for soname in $(needed "$appdir/usr/bin/velorn"); do
        for name in "${names[@]}"; do
            [ "$soname" = "$name" ] && fail "the panel needs $soname"
        done
    done
    for name in "${names[@]}"; do
        needed "$2" | grep -qxF "$name" || fail "the $3 module does not need $name"
    done
}
# polkit's and GLib's libraries are the agent's module's; ATK's, its
# bridge's and GLib's the accessibility module's.
the_modules_alone polkit_excluded "$polkit_side" polkit
the_modules_alone a11y_excluded "$a11y_module" accessibility
# GL is reached through the libGL.so.1 that GLFW opens for its context, so
# the loader asks the host for none: a host with Mesa's GLX alone has no
# libOpenGL.so.0 (libopengl0) and no libEGL.so.1.
for elf in $(shipped_elves); do
    for soname in $(needed "$elf"); do
        case $soname in
            libOpenGL.so.* | libGL.so.* | libGLX.so.* | libEGL.so.* | libGLES*.so.*)
                fail "${elf#"$appdir"/} needs $soname" ;;
        esac
    done
done

shared=${VELORN_TESTDATA:-}/appimage/excludelist.txt
if [ ! -f "$shared" ]; then
    echo "SKIP: $shared is absent (no ../shared/testdata beside this checkout)"
    exit 77
fi
mapfile -t host < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$shared")
for name in "${host_excluded[@]}"; do
    printf '%s\n' "${host[@]}" | grep -qxF "$name" || fail "$name is not on $shared"
done
echo "host libraries test passed: ${#host_excluded[@]} names, and ${#polkit_excluded[@]} of polkit's"
