#include "install/process_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "velorn/child_process.hpp"
#include "velorn/system_error.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn {
namespace {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// Close-on-exec keeps these descriptors out of programs that other threads start meanwhile; the
// copies dup2 makes for the child do not carry the mark.
Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_system_error_text());
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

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
                const std::size_t room = captured_bytes - sink.size();
                sink.append(buffer.data(), std::min(room, static_cast<std::size_t>(count)));
            }
        }
    }
}

}  // namespace

Result<ProcessResult> run_captured(const std::vector<std::string>& argv,
                                   const std::function<void(pid_t)>& started) {
    Result<Pipe> out = make_pipe();
    if (!out) return fail(out.error());
    Result<Pipe> err = make_pipe();
    if (!err) return fail(err.error());

    const Result<pid_t> pid = spawn_child(
        ChildSpec{argv,
                  true,
                  {{STDOUT_FILENO, out->write_end.get()}, {STDERR_FILENO, err->write_end.get()}}});
    if (!pid) return fail(pid.error());
    // Only the child may hold the write ends, or the reads would never end.
    out->write_end.reset();
    err->write_end.reset();
    if (started) started(*pid);

    ProcessResult result;
    drain(out->read_end, err->read_end, result);
    // Should draining stop early, a child still writing gets a broken pipe
    // instead of waiting for a reader forever.
    out->read_end.reset();
    err->read_end.reset();
    const Result<int> status = wait_child(*pid);
    if (status)
        result.wait_status = *status;
    else
        result.wait_failure = status.error();
    return result;
}

}  // namespace velorn
