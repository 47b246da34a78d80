#!/usr/bin/env bash
# Time from the press of "Установить/восстановить службу" to the polkit
# agent's first frame on the screen, under Xvfb with Mesa's software renderer:
# the panel of the AppDir that scripts/appimage made runs as the administrator
# deck in the packaging tests' chroot, beside a real system bus, polkitd and
# setuid pkexec and no other agent; the press is a key, the first frame the
# agent's window covering the panel's red failure line. Each round is
# cancelled with Escape. Prints each round's time to the window's mapping and
# to its first frame, and their medians. Needs root.
# Usage: bench/agent_first_frame.sh [OUTDIR [ROUNDS]]
#   defaults: build-release/appimage (made by scripts/appimage), 5
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
rounds=${2:-5}
export VELORN_SOURCE=$source_dir VELORN_APPIMAGE_OUT=${1:-$source_dir/build-release/appimage}
export VELORN_BIN=${VELORN_BIN:-$source_dir/build/bin} VELORN_ARTIFACTS=$(mktemp -d)
source "$source_dir/tests/window/lib.sh"
on_exit "rm -rf $VELORN_ARTIFACTS"
source "$source_dir/tests/packaging/lib.sh"
[ -x "$agent" ] || { echo "no polkit agent in $appdir: run scripts/appimage first" >&2; exit 1; }
source "$source_dir/tests/packaging/chroot.sh"
source "$source_dir/tests/packaging/polkit.sh"
ensure_display
polkit_started
cp -a "$appdir" "$root/AppDir"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
results=$VELORN_ARTIFACTS/results
shot=$VELORN_ARTIFACTS/agent.png
for ((round = 1; round <= rounds; round++)); do
    as_deck DISPLAY="$DISPLAY" APPDIR=/AppDir TMPDIR=/tmp /AppDir/usr/bin/velorn >/dev/null 2>&1 &
    session=$!
    panel=$(wait_for_window Velorn)
    wait_until 20 shows_failure_line "$panel" "$shot" || fail "the panel shows no failure line"
    focus_item "$panel" 3  # the service button
    start=$(now_ms)
    keys "$panel" space
    until window=$(xdotool search --name 'Velorn: пароль' 2>/dev/null); do :; done
    mapped=$(now_ms)
    until screenshot "$window" "$shot" 2>/dev/null && [ "$(count_colour "$shot" "$error_red")" -lt 20 ]; do :; done
    drawn=$(now_ms)
    echo "$((mapped - start)) $((drawn - start))" | tee -a "$results"
    xdotool key --window "$window" Escape
    wait_until 20 bash -c "! xdotool search --name 'Velorn: пароль'" || fail "the agent's window stayed"
    close_window "$panel"
    wait "$session" || true
done
echo "medians of $rounds rounds: window mapped $(cut -d' ' -f1 "$results" | median) ms," \
    "first frame $(cut -d' ' -f2 "$results" | median) ms after the press"
