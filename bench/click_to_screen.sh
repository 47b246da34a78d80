#!/usr/bin/env bash
# Click-to-screen on the panel's controls, under Xvfb against the simulated
# service: from a click (or a key) sent through XTest to the first change of
# the rectangle that shows its answer, for a button ("Обновить статус
# доступа" on its press), the server picker (its list opening), a row of the
# open list (the box showing the server chosen) and a key in the open list
# (Down moving the highlight). Prints the median and the worst of each,
# beside a baseline build's when one is given, run in the same turns.
# Usage: bench/click_to_screen.sh [ROUNDS [BASELINE_BIN]]
#   VELORN_BIN (default build/bin) needs velorn-demo, velorn-sim, fake_input;
#   VELORN_TEST_CONTROL_SOCKET the demo's socket (default from build/CMakeCache.txt)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-8}
baseline=${2:-}
export VELORN_BIN=${VELORN_BIN:-$source_dir/build/bin}
: "${VELORN_TEST_CONTROL_SOCKET:=$(sed -n 's/^VELORN_TEST_CONTROL_SOCKET:[A-Z]*=//p' "${VELORN_BIN%/bin}/CMakeCache.txt")}"
export VELORN_TEST_CONTROL_SOCKET VELORN_ARTIFACTS=${VELORN_ARTIFACTS:-$(mktemp -d)}
source "$source_dir/tests/window/lib.sh"
ensure_display
work=$(mktemp -d)
on_exit "rm -rf $work"
log=$work/requests.log
tool=$VELORN_BIN/fake_input  # the same input for both builds

picker=(140 178)
list_rect=(8 196 278 150)
box_rect=(8 170 260 17)
button=(98 270)
button_rect=(8 262 184 18)
rows=("150 242" "150 261")  # Финляндия, Швеция: each round picks the other

# One build's rounds: "KIND MS" lines on standard output.
measure() {
    local bin=$1 round
    VELORN_BIN=$bin start_simulated_panel
    wait_until 30 grep -q '"action":"status"' "$log" || fail "no status polls"
    for ((round = 0; round < rounds; round++)); do
        echo "button $("$tool" "$window" time-click "${button[@]}" "${button_rect[@]}")"
        sleep 0.5
        echo "picker $("$tool" "$window" time-click "${picker[@]}" "${list_rect[@]}")"
        echo "key $("$tool" "$window" time-key Down "${list_rect[@]}")"
        # shellcheck disable=SC2086 # a row is "X Y"
        echo "row $("$tool" "$window" time-click ${rows[$((round % 2))]} "${box_rect[@]}")"
        sleep 0.5
    done
    close_window "$window"
    wait "$panel" || true
    kill "$sim" && wait "$sim" 2>/dev/null || true
}

stats() {  # median and worst of the KIND lines of file $1
    grep "^$2 " "$1" | cut -d' ' -f2 | sort -n |
        awk '{v[NR] = $1} END {if (NR == 0 || v[NR] == "timeout") print "- -"; else printf "%s %s\n", v[int((NR + 1) / 2)], v[NR]}'
}

measure "$VELORN_BIN" >"$work/new"
[ -n "$baseline" ] && measure "$baseline" >"$work/old"
printf '%-8s %18s %18s\n' control "median/worst ms" "baseline"
for kind in button picker row key; do
    read -r median worst < <(stats "$work/new" "$kind")
    base="-"
    if [ -n "$baseline" ]; then read -r bm bw < <(stats "$work/old" "$kind"); base="$bm / $bw"; fi
    printf '%-8s %18s %18s\n' "$kind" "$median / $worst" "$base"
done
