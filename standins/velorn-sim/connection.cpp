#include "connection.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "daemon/ipc.hpp"
#include "daemon/socket_io.hpp"
#include "velorn/utf8.hpp"

namespace velorn::sim {

namespace {

constexpr std::size_t request_limit = 1024 * 1024;
// Also the marker by which serve_connection knows this failure from others, so read_line must be
// given this same text.
constexpr const char* request_too_long_text = "Запрос слишком длинный";
// A client that connects and then says nothing must not hold a thread for ever.
constexpr int idle_seconds = 30;

// The count is written out: a new fault needs a row and a larger count.
constexpr std::array<std::pair<std::string_view, Fault>, 7> fault_names{{
    {"none", Fault::none},
    {"hang", Fault::hang},
    {"close", Fault::close},
    {"pieces", Fault::pieces},
    {"non-utf8", Fault::non_utf8},
    {"malformed", Fault::malformed},
    {"refuse", Fault::refuse},
}};

std::string reply_line(const Response& response) {
    return write_response(response) + "\n";
}

Response answer(std::string_view line, ServiceState& state) {
    // Checked before parsing, so read_request only gets valid UTF-8.
    if (!is_valid_utf8(line)) return Response{false, invalid_utf8_text, {}, {}};
    auto request = read_request(line);
    if (!request) return Response{false, request.error(), {}, {}};
    return state.handle(*request);
}

// Waits until the client gives up; whatever it sends is ignored.
void wait_for_hangup(int fd) {
    char sink[256];
    for (;;) {
        ssize_t got = ::recv(fd, sink, sizeof sink, 0);
        if (got == 0) return;
        // EAGAIN is the idle timeout set in serve_connection; here it only restarts the wait,
        // which ends when the client closes or the socket fails.
        if (got < 0 && errno != EINTR && errno != EAGAIN) return;
    }
}

void send_in_pieces(int fd, std::string_view reply) {
    constexpr std::size_t pieces = 5;
    const std::size_t size = reply.size() / pieces + 1;
    for (std::size_t at = 0; at < reply.size(); at += size) {
        if (at > 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (!write_all(fd, reply.substr(at, size))) return;
    }
}

void reply(int fd, Fault fault, const Response& response) {
    switch (fault) {
        case Fault::hang:
            return wait_for_hangup(fd);
        case Fault::close:
            return;
        case Fault::pieces:
            return send_in_pieces(fd, reply_line(response));
        case Fault::non_utf8:
            (void)write_all(fd, "{\"ok\":true,\"error\":\"\xff\xfe\"}\n");
            return;
        case Fault::malformed:
            (void)write_all(fd, "{\"ok\":yes}\n");
            return;
        case Fault::refuse:
            (void)write_all(fd, "{\"ok\":false}\n");
            return;
        case Fault::none:
            (void)write_all(fd, reply_line(response));
            return;
    }
}

}  // namespace

std::optional<Fault> parse_fault(std::string_view name) {
    for (const auto& [known, fault] : fault_names) {
        if (known == name) return fault;
    }
    return std::nullopt;
}

void serve_connection(UniqueFd connection, Service& service) {
    const int fd = connection.get();
    timeval idle{idle_seconds, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);

    auto line = read_line(fd, request_limit, request_too_long_text);
    if (!line) {
        if (line.error() == request_too_long_text) {
            (void)write_all(fd, reply_line(Response{false, request_too_long_text, {}, {}}));
        }
        return;
    }
    if (line->empty()) return;  // connected and left without a word
    std::string_view request = *line;
    if (request.back() == '\n') request.remove_suffix(1);
    service.log.write(request);
    // The state changes even when the reply is then withheld or broken, as
    // with a real service that fails after doing the work.
    Response response = answer(request, service.state);
    reply(fd, service.fault, response);
}

}  // namespace velorn::sim
