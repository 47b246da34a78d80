#include "agent/steam_keyboard.hpp"

#include "app/worker_thread.hpp"
#include "shell/game_mode.hpp"
#include "velorn/child_process.hpp"

namespace velorn::agent {

bool steam_keyboard_offered(const char* current_desktop, const char* gamescope_display,
                            const char* steam_game_id) {
    return under_gamescope(current_desktop, gamescope_display) && steam_game_id &&
           *steam_game_id != '\0';
}

void open_steam_keyboard() {
    const Result<pid_t> pid = spawn_child(ChildSpec{{"steam", "steam://open/keyboard"}, true, {}});
    if (!pid) return;
    // A thread refused leaves the child unreaped until the agent ends, rather
    // than ending the agent inside a frame.
    start_detached_worker(
        [pid = *pid] { [[maybe_unused]] const Result<int> status = wait_child(pid); });
}

}  // namespace velorn::agent
