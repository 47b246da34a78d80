#include "install/process_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "velorn/system_error.hpp"
#include "velorn/unique_fd.hpp"

extern char** environ;

namespace velorn {
namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_system_error_text());
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// File actions and attributes of the child, freed on every path.
class SpawnSetup {
  public:
    SpawnSetup(int out_fd, int err_fd) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions_, out_fd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, err_fd, STDERR_FILENO);
        // Whatever the rest of the panel has open (sockets of workers, say)
        // stays with the panel, marked close-on-exec or not.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

        posix_spawnattr_init(&attributes_);
        give_child_default_signals(attributes_);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

  private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// Reads both pipes until each reports its end.
void drain(UniqueFd& out, UniqueFd& err, ProcessResult& result) {
    std::array<char, 65536> buffer;
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    std::array<UniqueFd*, 2> sources{&out, &err};
    while (out.valid() || err.valid()) {
        std::array<pollfd, 2> fds{};
        for (std::size_t i = 0; i < fds.size(); ++i) {
            fds[i] = pollfd{sources[i]->get(), POLLIN, 0};  // a negative fd is skipped
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t count = ::read(fds[i].fd, buffer.data(), buffer.size());
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {
                sources[i]->reset();
            } else {
                std::string& sink = *sinks[i];
                const std::size_t room = kCapturedBytes - sink.size();
                sink.append(buffer.data(), std::min(room, static_cast<std::size_t>(count)));
            }
        }
    }
}

Result<int> wait_for(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) == pid) return status;
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

}  // namespace

Result<ProcessResult> run_captured(const std::vector<std::string>& argv,
                                   const std::function<void(pid_t)>& started) {
    Result<Pipe> out = make_pipe();
    if (!out) return fail(out.error());
    Result<Pipe> err = make_pipe();
    if (!err) return fail(err.error());

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    {
        const SpawnSetup setup(out->write_end.get(), err->write_end.get());
        const int error_number = ::posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(),
                                                args.data(), environ);
        if (error_number != 0) return fail(system_error_text(error_number));
    }
    // Only the child may hold the write ends, or the reads would never end.
    out->write_end.reset();
    err->write_end.reset();
    if (started) started(pid);

    ProcessResult result;
    drain(out->read_end, err->read_end, result);
    // Should draining stop early, a child still writing gets a broken pipe
    // instead of waiting for a reader forever.
    out->read_end.reset();
    err->read_end.reset();
    const Result<int> status = wait_for(pid);
    if (status)
        result.wait_status = *status;
    else
        result.wait_failure = status.error();
    return result;
}

void give_child_default_signals(posix_spawnattr_t& attributes) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

void reset_inherited_signals() {
    ::signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace velorn
