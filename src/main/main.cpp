// The panel's entry: no command line, no configuration, nothing remembered.
// Started by its polkit agent's name, the program is that agent instead.
#include <imgui.h>
#include <malloc.h>

#include <memory>

#include "agent/agent_main.hpp"
#include "app/app.hpp"
#include "app/build_settings.hpp"
#include "app/requests.hpp"
#include "app/update_workers.hpp"
#include "daemon/ipc.hpp"
#include "install/agent_run.hpp"
#include "install/install_service.hpp"
#include "main/flag_texture.hpp"
#include "shell/accessibility.hpp"
#include "shell/window_shell.hpp"
#include "ui/a11y_view.hpp"
#include "ui/main_window.hpp"
#include "velorn/signal_policy.hpp"

namespace {

using namespace velorn;

// Before the first frame: the flag pictures at the text's size, both
// channels, the initial state, the first catalogue request and the
// once-per-run update check.
FrameRoutine create_panel(const Theme& shell_theme, std::function<void()> wake) {
    const auto flags = std::make_shared<const FlagTexture>(shell_theme.body->FontSize);
    const FlagPictures pictures{.texture = flags->id(), .atlas = flags->atlas()};

    IpcOptions ipc_options;
    ipc_options.socket_path = built_in_control_socket();
    auto app = std::make_shared<App>(make_app(AppDeps{
        .exchange = [ipc_options](const Request& request) { return ipc(request, ipc_options); },
        .start_worker = start_detached_worker,
        .wake = std::move(wake),
        .now = Clock::now(),
    }));
    send_background(*app, Request::catalog());
    const UpdateSettings update_settings = built_in_update_settings();
    start_update_check(app->update_tx, update_settings, app->start_worker);

    const ClickHandlers handlers{
        .install_service =
            [app] {
                Result<void> outcome = install_service();
                poll_clock_restarted(*app, Clock::now());
                return outcome ? std::nullopt
                               : std::optional<std::string>(std::move(outcome).take_error());
            },
        .start_download =
            [update_settings](App& app) {
                start_update_download(app.update_tx, *app.update, update_settings,
                                      app.start_worker);
            },
    };
    return [app, handlers, flags, pictures](const Theme& theme) {
        run_frame_logic(*app, Clock::now());
        const MainWindowView view = main_window_view(*app);
        if (!screen_reader_served()) {
            apply_clicks(*app, view, draw_main_window(*app, view, theme, pictures), handlers);
            return;
        }
        // A screen reader's presses go the way of the window's clicks.
        std::optional<std::size_t> focused_row;
        Clicks clicks = draw_main_window(*app, view, theme, pictures, &focused_row);
        add_reader_clicks(clicks, screen_reader_actions());
        show_to_screen_reader(main_window_tree(*app, view, focused_row));
        apply_clicks(*app, view, clicks, handlers);
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything of the panel's: the agent is a program of its own.
    if (velorn::called_as_agent(argc > 0 ? argv[0] : nullptr))
        return velorn::agent::run_agent(argc, argv);
    // The few short-lived workers share the main heap: an arena of their own
    // would keep its pages for the rest of the run.
    mallopt(M_ARENA_MAX, 1);
    velorn::take_program_signals();
    return velorn::run_window_shell(velorn::WindowOptions{}, create_panel);
}
