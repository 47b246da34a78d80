#include "daemon/ipc.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>

#include "daemon/socket_io.hpp"
#include "velorn/system_error.hpp"
#include "velorn/utf8.hpp"

namespace velorn {

namespace {

Result<void> set_receive_limit(int fd, std::chrono::milliseconds limit) {
    // A zero timeval would mean "wait for ever"; the smallest limit is 1 ms.
    auto ms = std::max<std::chrono::milliseconds::rep>(limit.count(), 1);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) < 0) {
        return fail(last_system_error_text());
    }
    return {};
}

// Steps up to the reply line; the connection is closed when this returns, so
// parsing never happens with the socket still open.
Result<std::string> exchange_line(const Request& request, const IpcOptions& options) {
    auto connection = connect_unix(options.socket_path);
    if (!connection) return fail(service_unreachable_text);
    const int fd = connection->get();

    if (auto limited = set_receive_limit(fd, options.receive_limit); !limited) {
        return fail(limited.error());
    }
    // The service answers after the newline; the connection stays open both ways.
    if (auto sent = write_all(fd, write_request(request)); !sent) return fail(sent.error());
    if (auto sent = write_all(fd, "\n"); !sent) return fail(sent.error());

    auto line = read_line(fd, options.reply_limit, reply_too_long_text);
    if (!line) return line;
    if (!is_valid_utf8(*line)) return fail(invalid_utf8_text);
    return line;
}

}  // namespace

Result<Response> ipc(const Request& request, const IpcOptions& options) {
    auto line = exchange_line(request, options);
    if (!line) return fail(std::move(line).take_error());
    return reply_outcome(*line);
}

Result<Response> reply_outcome(std::string_view line) {
    auto response = read_response(line);
    if (!response) return response;
    if (!response->ok) return fail(response->error.value_or(unknown_error_text));
    return response;
}

}  // namespace velorn
