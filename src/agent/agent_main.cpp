// velorn-polkit-agent PANEL_PID: the panel's own polkit authentication agent,
// for sessions that run none (Game Mode), the panel's own program started by
// the agent's name (a link to it). The panel starts it right before
// pkexec, with the write end of a pipe as descriptor 3, on which it says
// whether it registered ('R') or gave up ('G'); it shows its window only when
// polkit asks it for a password, and ends with the request or the panel.
#include "agent/agent_main.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "agent/agent.hpp"
#include "agent/agent_state.hpp"
#include "agent/agent_view.hpp"
#include "agent/agent_window.hpp"
#include "agent/doorbell.hpp"
#include "agent/polkit_side.hpp"
#include "agent/request_filter.hpp"
#include "agent/steam_keyboard.hpp"
#include "install/agent_run.hpp"
#include "shell/accessibility.hpp"
#include "shell/window_shell.hpp"
#include "velorn/signal_policy.hpp"

namespace {

using namespace velorn;
using namespace velorn::agent;

FrameRoutine agent_frame(Agent& agent, PolkitSide& polkit) {
    const bool keyboard_offered = steam_keyboard_offered(std::getenv("XDG_CURRENT_DESKTOP"),
                                                         std::getenv("GAMESCOPE_WAYLAND_DISPLAY"),
                                                         std::getenv("SteamGameId"));
    // Made by new, which keeps the field's page its own.
    const std::shared_ptr<PasswordField> field(new PasswordField());
    return [&agent, &polkit, keyboard_offered, field](const Theme& theme) {
        AgentState& state = agent.state();
        agent.take_events();
        agent.carry_out(tick(state, Clock::now()));
        if (!window_wanted(state.phase)) {
            forget_password(*field);
            end_window_shell();
            return;
        }
        const AgentView view = agent_view(state);
        AgentInput input = draw_agent_window(view, *field, theme);
        if (screen_reader_served()) {
            // The reader's presses, taken as the window takes clicks.
            for (const a11y::Action& action : screen_reader_actions()) {
                if (action.key == "confirm" && view.confirm_enabled) input.confirm = true;
                if (action.key == "dismiss") input.cancel = true;
            }
            show_to_screen_reader(agent_tree(view));
        }
        if (input.field_activated && keyboard_offered) open_steam_keyboard();
        if (input.cancel) {
            forget_password(*field);
            agent.carry_out(cancel(state));
        } else if (input.confirm) {
            const std::size_t typed = ::strnlen(field->text.data(), field->text.size());
            if (confirm(state, typed, Clock::now()) == Step::send_password) {
                polkit.send_password(
                    std::make_unique<Secret>(std::string_view(field->text.data(), typed)));
                forget_password(*field);
            }
        }
    };
}

}  // namespace

namespace velorn::agent {

int run_agent(int argc, char** argv) {
    // Before any password exists: no core file, and no other process of the
    // user may read this one's memory (its /proc files become root's, and
    // ptrace is refused).
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    wipe_what_imgui_frees();
    take_program_signals();
    // The agent serves the panel that started it, and goes with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const std::optional<pid_t> panel = argc == 2 ? parse_pid(argv[1]) : std::nullopt;
    if (!panel || *panel != ::getppid()) return 2;

    Readiness readiness;
    const auto bell = std::make_shared<Doorbell>();
    auto [events_tx, events_rx] = make_channel<PolkitEvent>([bell] { bell->ring(); });
    // Without polkit's libraries there is nothing to register with: the
    // readiness says it gave up, and pkexec runs as it would without us.
    const std::unique_ptr<PolkitSide> polkit =
        load_polkit_side(*panel, agent_pkexec_fd, std::move(events_tx));
    if (!polkit) return 1;
    Agent agent(*polkit, events_rx, readiness);

    // No window until polkit asks: on a desktop whose own agent answers,
    // nothing of this one shows.
    while (!window_wanted(agent.state().phase) && agent.state().phase != Phase::ended) {
        bell->wait();
        agent.take_events();
    }
    if (agent.state().phase == Phase::ended) return 0;

    WindowOptions options;
    options.title = window_title;
    options.repaint_every_frame = true;
    const int status = run_window_shell(options, [&](const Theme&, std::function<void()> wake) {
        bell->also_wake(std::move(wake));
        return agent_frame(agent, *polkit);
    });
    bell->also_wake(nullptr);
    // Closed or told to end: cancelled. No window to be had: refused, as
    // pkexec would end without an agent.
    agent.carry_out(status == 0 ? cancel(agent.state()) : abandon(agent.state()));
    return status;
}

}  // namespace velorn::agent
