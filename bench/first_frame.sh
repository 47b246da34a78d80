#!/usr/bin/env bash
# Time from start to the first frame on the screen under Xvfb, side by side:
# the .AppImage through FUSE (as root here) and through extraction, the AppDir
# it was made from (AppRun, the relative rpath, 9 bundled libraries), and the
# same release build's panel in the build tree with the host's libraries.
# Median and fastest of RUNS warm starts each, after one cold start that is
# not counted, and each median over the build tree's. With BASELINE, another
# .AppImage (another runtime, or another build) is started through FUSE in
# the same turns, so that the two are compared under the same load.
# Usage: bench/first_frame.sh [OUTDIR [BUILD_BIN [RUNS [BASELINE]]]]
#   defaults: build-release/appimage (made by scripts/appimage), build-release/bin, 15
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$source_dir/build-release/appimage}
bin=${2:-$source_dir/build-release/bin}
runs=${3:-15}
baseline=${4:-}
appdir=$out/Velorn.AppDir
appimage=$(ls "$out"/Velorn-Linux-*-x86_64.AppImage 2>/dev/null | head -n1)
[ -x "$appdir/AppRun" ] && [ -x "$appimage" ] ||
    { echo "no AppDir and AppImage in $out: run scripts/appimage first" >&2; exit 1; }
[ -z "$baseline" ] || [ -x "$baseline" ] || { echo "no baseline AppImage at $baseline" >&2; exit 1; }
export VELORN_BIN=$bin VELORN_ARTIFACTS=$(mktemp -d)
source "$source_dir/tests/window/lib.sh"
on_exit "rm -rf $VELORN_ARTIFACTS"
ensure_display

probe=$VELORN_ARTIFACTS/first_frame_probe.so
cc -O2 -shared -fPIC -o "$probe" "$source_dir/bench/first_frame_probe.c" -ldl

# Prints the milliseconds from the start of $@ to its first frame.
first_frame_ms() {
    local stamp=$VELORN_ARTIFACTS/frame start
    rm -f "$stamp"
    start=$(date +%s%N)
    HOME=$VELORN_ARTIFACTS LD_PRELOAD=$probe VELORN_FIRST_FRAME_FILE=$stamp "$@" >/dev/null 2>&1 &
    local pid=$!
    wait_until 30 test -s "$stamp" || fail "no frame from $*"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo $((($(cat "$stamp") - start) / 1000))
}

# The variants take turns, run by run, so that a slow moment of the machine
# falls on all of them alike.
names=(build-tree appimage-fuse appimage-extracted appdir)
[ -z "$baseline" ] || names+=(baseline-fuse)
run_variant() {
    case $1 in
        build-tree) first_frame_ms "$bin/velorn" ;;
        appimage-fuse) first_frame_ms "$appimage" ;;
        appimage-extracted) first_frame_ms env APPIMAGE_EXTRACT_AND_RUN=1 "$appimage" ;;
        appdir) first_frame_ms "$appdir/AppRun" ;;
        baseline-fuse) first_frame_ms "$baseline" ;;
    esac
}
results=$VELORN_ARTIFACTS/results
for name in "${names[@]}"; do run_variant "$name" >/dev/null; done  # cold starts
for ((i = 0; i < runs; i++)); do
    for name in "${names[@]}"; do echo "$name $(run_variant "$name")" >>"$results"; done
done
for name in "${names[@]}"; do
    awk -v name="$name" '$1 == name { print $2 }' "$results" | sort -n | awk -v name="$name" \
        '{ v[NR] = $1 } END { print name, v[int((NR + 1) / 2)], v[1], NR }'
done | awk '
    NR == 1 { base = $2 }
    { printf "%-20s median %7.1f ms, fastest %7.1f ms, %.2fx the build tree (%d runs)\n", $1, $2 / 1000, $3 / 1000, $2 / base, $4 }
'
