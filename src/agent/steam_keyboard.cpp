/*
 * Decides whether Steam's keyboard can be offered, and launches the steam command that shows it
 * without making the caller wait for that command to end.
 */
#include "agent/steam_keyboard.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "shell/game_mode.hpp"

extern char** environ;

namespace velorn::agent {

bool steam_keyboard_offered(const char* current_desktop, const char* gamescope_display,
                            const char* steam_game_id) {
    return under_gamescope(current_desktop, gamescope_display) && steam_game_id &&
           *steam_game_id != '\0';
}

void open_steam_keyboard() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    // Descriptors 0 to 2 now point at /dev/null; closing from 3 up keeps the agent's other open
    // files out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    char program[] = "steam";
    char address[] = "steam://open/keyboard";
    char* argv[] = {program, address, nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return;
    // An ended child stays a zombie until waited for; pid is captured by value because this
    // function returns first.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace velorn::agent
