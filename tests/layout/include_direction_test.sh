#!/usr/bin/env bash
# The include check passes on this tree and names every kind of fault it is
# there to catch in a small tree made to break it.
set -euo pipefail
: "${VELORN_SOURCE:?}"
check=$VELORN_SOURCE/scripts/check-includes

python3 "$check" "$VELORN_SOURCE"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
add() { mkdir -p "$(dirname "$tree/$1")"; printf '#include "%s"\n' "${@:2}" >"$tree/$1"; }
add core/include/velorn/result.hpp
add src/install/file_sha256.hpp velorn/result.hpp
add src/install/staging.hpp install/file_sha256.hpp
add src/app/app.hpp update/update.hpp daemon/ipc.hpp
add src/ui/theme.hpp app/app.hpp
add src/shell/window_shell.hpp shell/theme.hpp velorn/result.hpp
add src/main/main.cpp ui/main_window.hpp shell/window_shell.hpp
add src/agent/agent_window.cpp shell/window_shell.hpp ui/shown_text.hpp
add tools/velorn-ctl/main.cpp app/app.hpp velorn/result.hpp
# Allowed so far; every file below breaks the direction once.
python3 "$check" "$tree" || { echo "a tree that keeps the direction was refused"; exit 1; }
add src/update/download.hpp install/file_sha256.hpp install/staging.hpp
add src/daemon/requests.hpp app/app.hpp
add core/src/reader.cpp daemon/ipc.hpp
add src/app/frame.cpp ../ui/theme.hpp
add standins/velorn-sim/main.cpp main/flag_texture.hpp
add src/shell/fonts.cpp ui/shown_text.hpp
add src/shell/a11y_bridge.hpp app/channel.hpp
add src/app/waker.hpp shell/window_shell.hpp
add src/agent/agent.cpp main/flag_texture.hpp
set +e
report=$(python3 "$check" "$tree" 2>&1)
status=$?
set -e
expected=(
    "src/update/download.hpp:2: #include install/staging.hpp runs from update to install"
    "src/daemon/requests.hpp:1: #include app/app.hpp runs from daemon to app"
    "core/src/reader.cpp:1: #include daemon/ipc.hpp runs from core to daemon"
    "src/app/frame.cpp:1: #include ../ui/theme.hpp climbs out with '..'"
    "standins/velorn-sim/main.cpp:1: #include main/flag_texture.hpp reaches a program's own folder"
    "src/shell/fonts.cpp:1: #include ui/shown_text.hpp runs from shell to ui"
    "src/shell/a11y_bridge.hpp:1: #include app/channel.hpp runs from shell to app, which it may not know"
    "src/app/waker.hpp:1: #include shell/window_shell.hpp runs from app to shell"
    "src/agent/agent.cpp:1: #include main/flag_texture.hpp runs from agent to main"
)
[ "$status" -eq 1 ] || { echo "the check passed a tree with faults:"; echo "$report"; exit 1; }
for line in "${expected[@]}"; do
    grep -qxF "$line" <<<"$report" || { echo "not reported: $line"; echo "$report"; exit 1; }
done
[ "$(grep -c ': #include ' <<<"$report")" -eq "${#expected[@]}" ] || { echo "more faults than made:"; echo "$report"; exit 1; }
echo "include direction: kept here, and all ${#expected[@]} kinds of fault caught"
