// A stand-in for the service installer, for the demo and the tests: checks
// that the other components were staged beside it, then "installs" the
// service by starting the staged daemon detached and waiting until its
// socket answers.
//
//   velorn-install install --uid UID
//
// The service's socket is VELORN_STANDIN_SOCKET when set, else the built-in
// one (pkexec clears the environment, so that is the one Game Mode gets):
// either way the installer makes its folder, waits until it answers and,
// run as root, gives it to UID. VELORN_STANDIN_LOG, when set, is passed to
// the daemon as --log; VELORN_STANDIN_PIDFILE, when set, receives the
// daemon's process id so that a test can stop it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/build_settings.hpp"
#include "install/components.hpp"
#include "velorn/system_error.hpp"
#include "velorn/unique_fd.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using velorn::kComponents;
using velorn::kInstallerName;
using velorn::system_error_text;
using velorn::UniqueFd;

constexpr auto kSocketDeadline = std::chrono::seconds(15);

int failed(const std::string& reason) {
    std::fprintf(stderr, "velorn-install: %s\n", reason.c_str());
    return 1;
}

bool is_uid(const char* text) {
    return *text != '\0' && std::strspn(text, "0123456789") == std::strlen(text);
}

std::string missing_sibling(const fs::path& folder) {
    for (const auto& component : kComponents) {
        if (component.name == kInstallerName) continue;
        struct stat info {};
        const fs::path path = folder / component.name;
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            return std::string(component.name);
        }
    }
    return {};
}

// The daemon in its own session, with nothing of ours: above all not the
// pipes the panel reads until they close.
int start_detached(const std::vector<std::string>& argv, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int error_number =
        ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error_number;
}

bool answers(const std::string& socket_path) {
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!fd.valid() || socket_path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool wait_until_answers(const std::string& socket_path) {
    const auto deadline = std::chrono::steady_clock::now() + kSocketDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (answers(socket_path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return failed("не удалось найти себя: " + error.message());
    const fs::path folder = self.parent_path();
    if (const std::string name = missing_sibling(folder); !name.empty()) {
        return failed("рядом с установщиком нет компонента " + name);
    }
    if (argc != 4 || std::strcmp(argv[1], "install") != 0 || std::strcmp(argv[2], "--uid") != 0 ||
        !is_uid(argv[3])) {
        std::fputs("usage: velorn-install install --uid UID\n", stderr);
        return 2;
    }

    const char* given_socket = std::getenv("VELORN_STANDIN_SOCKET");
    const std::string socket_path = given_socket ? given_socket : velorn::built_in_control_socket();
    // The service's runtime folder is the installer's to make, as /run/velorn
    // is: the service itself makes none.
    const fs::path socket_folder = fs::path(socket_path).parent_path();
    if (!socket_folder.empty() && !fs::create_directories(socket_folder, error) && error) {
        return failed(socket_folder.string() + ": " + system_error_text(error.value()));
    }
    std::vector<std::string> daemon{(folder / "velorn-daemon").string(), "--socket", socket_path};
    if (const char* log = std::getenv("VELORN_STANDIN_LOG")) {
        daemon.insert(daemon.end(), {"--log", log});
    }
    pid_t pid = 0;
    if (const int error_number = start_detached(daemon, pid)) {
        return failed("не удалось запустить службу: " + system_error_text(error_number));
    }
    if (const char* pid_file = std::getenv("VELORN_STANDIN_PIDFILE")) {
        if (FILE* out = std::fopen(pid_file, "w")) {
            std::fprintf(out, "%d\n", static_cast<int>(pid));
            std::fclose(out);
        }
    }
    if (!wait_until_answers(socket_path)) return failed("служба не ответила на " + socket_path);
    // Run as root, as pkexec runs it, it hands the control socket to the user
    // it installs for, who could not steer the service otherwise.
    const auto uid = static_cast<uid_t>(std::strtoul(argv[3], nullptr, 10));
    if (::geteuid() == 0 && uid != 0 &&
        ::chown(socket_path.c_str(), uid, static_cast<gid_t>(-1)) != 0)
        return failed(socket_path + ": " + system_error_text(errno));
    return 0;
}
