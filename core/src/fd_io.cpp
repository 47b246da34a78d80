#include "velorn/fd_io.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "velorn/clock.hpp"
#include "velorn/system_error.hpp"

namespace velorn {

Result<void> write_all(int fd, std::string_view bytes) {
    bool socket = true;
    while (!bytes.empty()) {
        // send, where it can, for MSG_NOSIGNAL; write for everything else.
        ssize_t count = socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) : -1;
        if (socket && count < 0 && errno == ENOTSOCK) socket = false;
        if (!socket) count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return {};
}

bool wait_for_events(int fd, short events, Clock::time_point deadline) {
    using std::chrono::milliseconds;
    for (;;) {
        const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{fd, events, 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace velorn
