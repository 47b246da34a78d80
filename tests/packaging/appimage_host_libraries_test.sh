#!/usr/bin/env bash
# The project's list of libraries left to the host: each name says why, and
# each is also on the shared list of what every desktop host provides.
source "$(dirname "$0")/lib.sh"
while IFS= read -r line; do
    name=${line%%#*}
    name=${name//[[:space:]]/}
    [ -n "$name" ] || continue
    [[ $line == *"#"?* ]] || fail "$name gives no reason"
done <"$exclude_list"
[ "${#excluded[@]}" -gt 0 ] || fail "the list is empty"

shared=${VELORN_TESTDATA:-}/appimage/excludelist.txt
if [ ! -f "$shared" ]; then
    echo "SKIP: $shared is absent (no ../shared/testdata beside this checkout)"
    exit 77
fi
mapfile -t host < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$shared")
for name in "${excluded[@]}"; do
    printf '%s\n' "${host[@]}" | grep -qxF "$name" || fail "$name is not on $shared"
done
echo "host libraries test passed: ${#excluded[@]} names"
