#include "install/agent_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "velorn/child_process.hpp"
#include "velorn/clock.hpp"
#include "velorn/fd_io.hpp"
#include "velorn/unique_fd.hpp"
#include "velorn/utf8.hpp"

namespace velorn {

namespace {

using std::chrono::milliseconds;

// The agent's standard streams go nowhere: the panel prints nothing, and
// neither do its helpers. The readiness pipe is its descriptor 3, the socket
// that names pkexec its descriptor 4, and nothing else of the panel's
// reaches it. Every signal is back at its default and none blocked: an
// agent started from a panel that ignores SIGTERM would otherwise ignore
// the death signal that ends it with the panel.
pid_t spawn_agent(const std::filesystem::path& program, int readiness_fd, int pkexec_fd) {
    const Result<pid_t> pid =
        spawn_child(ChildSpec{{program.string(), std::to_string(::getpid())},
                              false,
                              {{agent_readiness_fd, readiness_fd}, {agent_pkexec_fd, pkexec_fd}}});
    return pid ? *pid : 0;
}

}  // namespace

bool called_as_agent(const char* argv0) {
    if (argv0 == nullptr) return false;
    const std::string_view name(argv0);
    const std::size_t slash = name.rfind('/');
    return name.substr(slash == std::string_view::npos ? 0 : slash + 1) == agent_program;
}

std::optional<std::filesystem::path> agent_path(const std::optional<std::string>& appdir) {
    if (!appdir || !is_valid_utf8(*appdir)) return std::nullopt;
    const std::filesystem::path folder(*appdir);
    if (!folder.is_absolute()) return std::nullopt;
    return folder / agent_folder / agent_program;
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
    if (!ends_by(pid_, Clock::now() + agent_end_limit)) ::kill(pid_, SIGKILL);
    [[maybe_unused]] const Result<int> status = wait_child(pid_);
}

std::optional<AgentRun> start_agent(const std::filesystem::path& program,
                                    milliseconds ready_limit) {
    const auto deadline = Clock::now() + ready_limit;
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
    if (wait_for_events(read_end.get(), POLLIN, deadline)) {
        char byte = 0;
        [[maybe_unused]] const ssize_t count = ::read(read_end.get(), &byte, 1);
    }
    return run;
}

}  // namespace velorn
