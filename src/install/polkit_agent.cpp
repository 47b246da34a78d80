#include "install/polkit_agent.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "install/process_run.hpp"
#include "velorn/unique_fd.hpp"
#include "velorn/utf8.hpp"

extern char** environ;

namespace velorn {

namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; whether they came.
bool wait_for(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        // Rounding up turns a last 0.4 ms into 1 ms; rounding down would give 0 and end the wait
        // early.
        const auto left = std::chrono::ceil<milliseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        // poll reports a hang-up without being asked for it, so a pipe whose writer has gone
        // counts as ready too.
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The agent's standard streams go nowhere: the panel prints nothing, and
// neither do its helpers. The readiness pipe is its descriptor 3, the socket
// that names pkexec its descriptor 4, and nothing else of the panel's
// reaches it. Every signal is back at its default and none blocked: an
// agent started from a panel that ignores SIGTERM would otherwise ignore
// the death signal that ends it with the panel.
pid_t spawn_agent(const std::filesystem::path& program, int readiness_fd, int pkexec_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, readiness_fd, kAgentReadinessFd);
    posix_spawn_file_actions_adddup2(&actions, pkexec_fd, kAgentPkexecFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kAgentPkexecFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string path = program.string();
    std::string pid_text = std::to_string(::getpid());
    char* argv[] = {path.data(), pid_text.data(), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

}  // namespace

bool called_as_agent(const char* argv0) {
    if (argv0 == nullptr) return false;
    const std::string_view name(argv0);
    const std::size_t slash = name.rfind('/');
    // For "usr/bin/velorn-polkit-agent" the last slash is at 7 and the name starts at 8; without a
    // slash the whole text is compared.
    return name.substr(slash == std::string_view::npos ? 0 : slash + 1) == kAgentProgram;
}

std::optional<std::filesystem::path> agent_path(const std::optional<std::string>& appdir) {
    if (!appdir || !is_valid_utf8(*appdir)) return std::nullopt;
    const std::filesystem::path folder(*appdir);
    if (!folder.is_absolute()) return std::nullopt;
    return folder / kAgentFolder / kAgentProgram;
}

void AgentRun::tell_pkexec(pid_t pkexec) {
    if (!pkexec_socket_.valid()) return;
    const std::string text = std::to_string(pkexec);
    // A few bytes into an empty socket: never blocks, never short.
    [[maybe_unused]] const ssize_t written =
        ::send(pkexec_socket_.get(), text.data(), text.size(), MSG_NOSIGNAL);
    pkexec_socket_.reset();
}

AgentRun::~AgentRun() {
    pkexec_socket_.reset();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // glibc 2.36's own declaration of pidfd_open lacks C linkage in C++.
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (!process.valid() || !wait_for(process.get(), POLLIN, SteadyClock::now() + kAgentEndLimit))
        ::kill(pid_, SIGKILL);
    reap(pid_);
}

std::optional<AgentRun> start_agent(const std::filesystem::path& program,
                                    milliseconds ready_limit) {
    const auto deadline = SteadyClock::now() + ready_limit;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    // A socket, not a pipe: telling an agent that has already gone must not
    // raise SIGPIPE.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
    UniqueFd pkexec_read_end(fds[0]);
    UniqueFd pkexec_write_end(fds[1]);
    const pid_t pid = spawn_agent(program, write_end.get(), pkexec_read_end.get());
    write_end.reset();
    pkexec_read_end.reset();
    if (pid <= 0) return std::nullopt;
    AgentRun run(pid, std::move(pkexec_write_end));
    // Registered, gave up or gone: pkexec runs now either way.
    if (wait_for(read_end.get(), POLLIN, deadline)) {
        char byte = 0;
        [[maybe_unused]] const ssize_t count = ::read(read_end.get(), &byte, 1);
    }
    return run;
}

}  // namespace velorn
