// The local HTTPS update server (tests/update_server/update_server.py) as a
// child process: started on a free port of 127.0.0.1, stopped with its owner.
// Header-only so that the benchmarks can use it too.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_settings.hpp"

extern char** environ;

namespace velorn::test {

// The source tree and the test keys, from the environment ctest gives or,
// failing that, from where this header and the running program lie.
inline std::filesystem::path source_dir() {
    const char* value = std::getenv("VELORN_SOURCE");
    if (value != nullptr && *value != '\0') return value;
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
}

inline std::filesystem::path test_pki_dir() {
    const char* value = std::getenv("VELORN_TEST_PKI");
    if (value != nullptr && *value != '\0') return value;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "test-pki";
}

inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The server cannot speak what its options name: the host's OpenSSL lacks
// the algorithm altogether. what() is the server's reason.
class ServerUnsupported : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class LocalUpdateServer {
  public:
    // Serves the files under `root`; every request is noted in `log`.
    // `options` go to the server as they stand, e.g. {"--cert", "expired"}.
    LocalUpdateServer(const std::filesystem::path& root, const std::filesystem::path& log,
                      const std::vector<std::string>& options = {})
        : log_(log) {
        const std::string script = (source_dir() / "tests/update_server/update_server.py").string();
        ::setenv("VELORN_TEST_PKI", test_pki_dir().c_str(), 0);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string root_text = root.string(), log_text = log.string();
        std::vector<const char*> argv = {"python3", script.c_str(),    "--port", "0",
                                         "--root",  root_text.c_str(), "--log",  log_text.c_str()};
        for (const std::string& option : options) argv.push_back(option.c_str());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr,
                                         const_cast<char**>(argv.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        if (spawned != 0) {
            ::close(out[0]);
            throw std::runtime_error("cannot start python3");
        }
        const std::string line = read_line(out[0]);
        ::close(out[0]);
        port_ = std::atoi(line.c_str());
        if (port_ == 0) {
            stop();
            constexpr std::string_view unsupported = "unsupported: ";
            if (line.rfind(unsupported, 0) == 0)
                throw ServerUnsupported(line.substr(unsupported.size()));
            throw std::runtime_error("the update server did not report its port");
        }
    }
    ~LocalUpdateServer() { stop(); }
    LocalUpdateServer(const LocalUpdateServer&) = delete;
    LocalUpdateServer& operator=(const LocalUpdateServer&) = delete;

    int port() const { return port_; }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // One "GET {path} {header names, comma-separated}" line per request so far.
    std::string requests() const { return slurp(log_); }

    // Settings that trust the test CA and fetch from this server.
    UpdateSettings settings() const {
        const auto pki = test_pki_dir();
        UpdateSettings settings;
        settings.origin = origin();
        settings.mirror = "https://localhost:" + std::to_string(port_);
        settings.public_key_pem = slurp(pki / "signing.pub.pem");
        settings.trusted_ca_pem = ca_pem();
        return settings;
    }

  private:
    // The test CA for the settings' view, read once for the whole process.
    static std::string_view ca_pem() {
        static const std::string pem = slurp(test_pki_dir() / "ca.pem");
        return pem;
    }

    // The first line the server prints, at most a few hundred bytes; a slow
    // start on a loaded machine is waited for generously.
    static std::string read_line(int fd) {
        std::string line;
        pollfd ready{fd, POLLIN, 0};
        while (line.find('\n') == std::string::npos && line.size() < 512 &&
               ::poll(&ready, 1, 60'000) > 0) {
            char buffer[64];
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count <= 0) break;
            line.append(buffer, static_cast<std::size_t>(count));
        }
        return line.substr(0, std::min(line.find('\n'), std::size_t{512}));
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    std::filesystem::path log_;
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace velorn::test
