#!/usr/bin/env bash
# Random input through XTest, from a fixed seed that is printed: pointer
# moves (some slipping off the window), clicks, drags, wheel turns and keys
# with modifiers held, against the panel and against the polkit agent's
# window; neither may end. Then each closes with status 0.
#   VELORN_RANDOM_SECONDS  seconds per window (default 30 for the panel, half
#                          that for the agent); longer by hand
#   VELORN_RANDOM_SEED     the seed (default 33)
source "$(dirname "$0")/lib.sh"
: "${VELORN_TEST_CONTROL_SOCKET:?}"
seconds=${VELORN_RANDOM_SECONDS:-30}
seed=${VELORN_RANDOM_SEED:-33}

ensure_display
work=$(mktemp -d)
on_exit "rm -rf $work"
log=$work/requests.log
start_simulated_panel
wait_until 30 grep -q '"action":"status"' "$log" || fail "no status polls: $(cat "$log")"
echo "panel: $seconds s of random input"
fake_input "$window" random "$seconds" "$seed" || fail "the panel's window went away (seed $seed)"
alive "$panel" || fail "random input ended the panel (seed $seed)"
close_expecting_success "$window" "$panel"

# The agent's buttons (from 160 down) and the keys that press a focused one
# would end its request: only the part above them, the password field
# included, gets the input.
start_standin_agent
echo "agent: $((seconds / 2)) s of random input"
fake_input "$agent_window" random "$((seconds / 2))" "$seed" 150 ||
    fail "the agent's window went away (seed $seed)"
alive "$agent" || fail "random input ended the agent (seed $seed)"
close_expecting_success "$agent_window" "$agent"
echo "random input window test passed"
