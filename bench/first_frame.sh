#!/usr/bin/env bash
# Time from start to the first frame on the screen under Xvfb: the panel run
# from the AppDir (AppRun, the relative rpath, 36 bundled libraries) next to
# the same release build's panel run from the build tree with the host's
# libraries. Median and fastest of RUNS warm starts each, after one cold
# start that is not counted.
# Usage: bench/first_frame.sh [APPDIR [BUILD_BIN [RUNS]]]
#   defaults: build-release/appimage/Velorn.AppDir (made by scripts/appimage),
#   build-release/bin, 15
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
appdir=${1:-$source_dir/build-release/appimage/Velorn.AppDir}
bin=${2:-$source_dir/build-release/bin}
runs=${3:-15}
[ -x "$appdir/AppRun" ] || { echo "no AppDir at $appdir: run scripts/appimage first" >&2; exit 1; }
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

measure() {
    local name=$1 samples=() i
    shift
    first_frame_ms "$@" >/dev/null
    for ((i = 0; i < runs; i++)); do samples+=("$(first_frame_ms "$@")"); done
    printf '%s\n' "${samples[@]}" | sort -n | awk -v name="$name" -v n="$runs" \
        '{ v[NR] = $1 } END { printf "%-34s median %.1f ms, fastest %.1f ms (%d runs)\n", name, v[int((n + 1) / 2)] / 1000, v[1] / 1000, n }'
}

measure "AppDir (AppRun, bundled libraries)" "$appdir/AppRun"
measure "build tree (host libraries)" "$bin/velorn"
