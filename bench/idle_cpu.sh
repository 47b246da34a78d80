#!/usr/bin/env bash
# Idle cost of the panel under Xvfb: CPU over 30 s and resident memory, next
# to a plain Dear ImGui loop that redraws every 250 ms.
# Usage: bench/idle_cpu.sh PANEL BASELINE [SECONDS]
set -euo pipefail
panel=$1 baseline=$2 seconds=${3:-30}
VELORN_BIN=$(dirname "$panel")
export VELORN_BIN VELORN_ARTIFACTS=$(mktemp -d)
source "$(dirname "$0")/../tests/window/lib.sh"
ensure_display
ticks=$(getconf CLK_TCK)

measure() {
    local program=$1 title=$2
    HOME=$VELORN_ARTIFACTS "$program" >/dev/null 2>&1 &
    local pid=$!
    wait_for_window "$title" >/dev/null || fail "no window for $program"
    sleep 3  # past start-up
    local before after rss
    before=$(awk '{print $14 + $15}' /proc/$pid/stat)
    sleep "$seconds"
    after=$(awk '{print $14 + $15}' /proc/$pid/stat)
    rss=$(awk '/VmRSS/ {print $2}' /proc/$pid/status)
    kill $pid
    wait $pid 2>/dev/null || true
    awk -v t=$((after - before)) -v hz="$ticks" -v s="$seconds" -v rss="$rss" -v name="$3" \
        'BEGIN { printf "%-28s CPU %.2f %% of one core over %d s, RSS %.1f MiB\n", name, 100 * t / hz / s, s, rss / 1024 }'
}

measure "$panel" Velorn "panel"
measure "$baseline" "Plain loop" "plain ImGui loop (250 ms)"
