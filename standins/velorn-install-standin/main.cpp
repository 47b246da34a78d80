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
#include <sys/stat.h>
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
#include "daemon/socket_io.hpp"
#include "install/components.hpp"
#include "velorn/child_process.hpp"
#include "velorn/clock.hpp"
#include "velorn/system_error.hpp"

namespace {

namespace fs = std::filesystem;
using velorn::installer_name;
using velorn::service_components;
using velorn::system_error_text;

constexpr auto socket_deadline = std::chrono::seconds(15);

int failed(const std::string& reason) {
    std::fprintf(stderr, "velorn-install: %s\n", reason.c_str());
    return 1;
}

bool is_uid(const char* text) {
    return *text != '\0' && std::strspn(text, "0123456789") == std::strlen(text);
}

std::string missing_sibling(const fs::path& folder) {
    for (const auto& component : service_components) {
        if (component.name == installer_name) continue;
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
velorn::Result<pid_t> start_detached(const std::vector<std::string>& argv) {
    return velorn::spawn_child(velorn::ChildSpec{argv, false, {}, true});
}

bool answers(const std::string& socket_path) {
    return velorn::connect_unix(socket_path).ok();
}

bool wait_until_answers(const std::string& socket_path) {
    const auto deadline = velorn::Clock::now() + socket_deadline;
    while (velorn::Clock::now() < deadline) {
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
    const velorn::Result<pid_t> pid = start_detached(daemon);
    if (!pid) return failed("не удалось запустить службу: " + pid.error());
    if (const char* pid_file = std::getenv("VELORN_STANDIN_PIDFILE")) {
        if (FILE* out = std::fopen(pid_file, "w")) {
            std::fprintf(out, "%d\n", static_cast<int>(*pid));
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
