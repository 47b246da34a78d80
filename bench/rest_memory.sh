#!/usr/bin/env bash
# Resident memory and idle CPU of the shipped panel at rest, side by side with
# the floor of any OpenGL window that draws text (bench/baseline/gl_floor.c),
# both under one Xvfb with Mesa's software renderer.
#
#   bench/rest_memory.sh PANEL SIM FLOOR [REST_SECONDS [CPU_SECONDS [ROUNDS]]]
#
# PANEL is the shipped panel (build/bin/velorn or the AppDir's usr/bin/velorn),
# SIM the simulated service it talks to, FLOOR the floor program. The panel
# keeps its real settings: the service listens on /run/velorn/control.sock in
# a private mount namespace (root only), and the update check fails at once
# on its unresolvable origin. In each of ROUNDS (3) rounds both start
# together, each with a fresh home; RSS is read after REST_SECONDS (15) of
# rest, CPU over the CPU_SECONDS (30) after that. It prints the medians, and
# the ratios of the panel's VmRSS, RssAnon, RssFile and PSS to the floor's.
set -euo pipefail
[ $# -ge 3 ] || { sed -n '6s/^# \{0,1\}//p' "$0" >&2; exit 2; }
panel=$(readlink -f "$1") sim=$(readlink -f "$2") floor=$(readlink -f "$3")
rest=${4:-15} cpu_seconds=${5:-30} rounds=${6:-3}

if [ -z "${VELORN_REST_MEMORY_NAMESPACE:-}" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "rest_memory: needs root for /run/velorn in a private namespace" >&2; exit 1; }
    VELORN_REST_MEMORY_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
mount -t tmpfs -o mode=755 tmpfs /run
mkdir -m 755 /run/velorn

VELORN_BIN=$(dirname "$sim")
export VELORN_BIN VELORN_ARTIFACTS=$(mktemp -d)
source "$(dirname "$0")/../tests/window/lib.sh"
on_exit "rm -rf $VELORN_ARTIFACTS"
ensure_display
ticks=$(getconf CLK_TCK)

"$sim" --socket /run/velorn/control.sock &
on_exit "kill $! 2>/dev/null"
wait_until 20 test -S /run/velorn/control.sock || fail "the simulated service did not start"

# VmRSS, RssAnon, RssFile and PSS in KiB: what is resident, how much of it is
# the process's own memory and how much mapped files (its libraries above all),
# and its share once pages mapped by other processes are split among them.
rss_kib() {
    awk '/^(VmRSS|RssAnon|RssFile):/ {v[$1] = $2} END {printf "%s %s %s ", v["VmRSS:"], v["RssAnon:"], v["RssFile:"]}' \
        "/proc/$1/status"
    awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"
}
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One round: both programs from a fresh home of their own (so that both build
# their shader caches alike), started together; prints "panel_ticks
# floor_ticks" and then the panel's and the floor's VmRSS, RssAnon, RssFile,
# PSS.
round() {
    local home pids
    home=$(mktemp -d -p "$VELORN_ARTIFACTS")
    mkdir "$home/panel" "$home/floor"
    HOME=$home/panel "$panel" >/dev/null 2>&1 &
    local panel_pid=$!
    HOME=$home/floor "$floor" >/dev/null 2>&1 &
    local floor_pid=$!
    pids="$panel_pid $floor_pid"
    wait_for_window Velorn >/dev/null || fail "no panel window"
    wait_for_window Floor >/dev/null || fail "no floor window"
    sleep "$rest"
    local panel_rss floor_rss panel_before floor_before
    panel_rss=$(rss_kib $panel_pid) floor_rss=$(rss_kib $floor_pid)
    panel_before=$(cpu_ticks $panel_pid) floor_before=$(cpu_ticks $floor_pid)
    sleep "$cpu_seconds"
    echo "$(($(cpu_ticks $panel_pid) - panel_before)) $(($(cpu_ticks $floor_pid) - floor_before)) $panel_rss $floor_rss"
    kill $pids
    wait $pids 2>/dev/null || true
}

results=$VELORN_ARTIFACTS/results
for ((i = 0; i < rounds; i++)); do round >>"$results"; done
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
column() { cut -d' ' -f"$1" "$results" | median; }
panel_cpu=$(column 1) floor_cpu=$(column 2)

awk -v pc="$panel_cpu" -v fc="$floor_cpu" -v hz="$ticks" -v rest="$rest" -v s="$cpu_seconds" -v n="$rounds" 'BEGIN {
    printf "medians of %d rounds\n", n
    printf "CPU over %d s:       panel %.2f %% of a core,  floor %.2f %%\n", s, 100 * pc / hz / s, 100 * fc / hz / s
    printf "after %d s at rest:\n", rest
}'
names=(VmRSS RssAnon RssFile PSS)
for i in 0 1 2 3; do
    awk -v name="${names[$i]}" -v p="$(column $((3 + i)))" -v f="$(column $((7 + i)))" 'BEGIN {
        printf "  %-8s panel %6.1f MiB,  floor %6.1f MiB,  ratio %.3f\n", name, p / 1024, f / 1024, p / f
    }'
done
