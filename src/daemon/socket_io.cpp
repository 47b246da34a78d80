#include "daemon/socket_io.hpp"

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "velorn/system_error.hpp"

namespace velorn {

Result<UniqueFd> connect_unix(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for a final zero byte, which the zeroed address supplies: with the
    // 108-byte sun_path of Linux, 107 bytes is the longest accepted.
    if (path.size() >= sizeof address.sun_path) return fail(system_error_text(ENAMETOOLONG));
    std::memcpy(address.sun_path, path.data(), path.size());

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fail(last_system_error_text());
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) return fail(last_system_error_text());
    return fd;
}

Result<std::string> read_line(int fd, std::size_t limit, std::string_view too_long_text) {
    std::string line;
    char chunk[read_chunk_size];
    for (;;) {
        ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(last_system_error_text());
        }
        // The stream may end before a newline: what has come so far, perhaps nothing, is then
        // returned as a success.
        if (got == 0) return line;
        std::string_view piece(chunk, static_cast<std::size_t>(got));
        std::size_t newline = piece.find('\n');
        if (newline != std::string_view::npos) piece = piece.substr(0, newline + 1);
        // The newline counts too: with a limit of 10 and 8 bytes held, a piece of 2 still fits and
        // one of 3 fails.
        if (line.size() + piece.size() > limit) return fail(std::string(too_long_text));
        line.append(piece);
        if (newline != std::string_view::npos) return line;
    }
}

}  // namespace velorn
