/*
 * Opens the control socket at a path, first clearing a socket file left by a dead service.
 * listen_at checks the path's length before remove_stale touches the disk, and the removal must
 * precede bind, which fails on an existing name.
 */
#include "listener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "daemon/socket_io.hpp"
#include "velorn/system_error.hpp"

namespace velorn::sim {

namespace {

Result<void> remove_stale(const std::string& path) {
    struct stat info {};
    // lstat looks at a link itself, so a symlink to a socket is refused below.
    if (::lstat(path.c_str(), &info) < 0) {
        if (errno == ENOENT) return {};
        return fail(path + ": " + last_system_error_text());
    }
    if (!S_ISSOCK(info.st_mode)) return fail(path + ": это не сокет, файл оставлен как есть");
    // A successful connection proves that someone still listens.
    if (connect_unix(path)) return fail(path + ": сокет уже занят другой службой");
    if (::unlink(path.c_str()) < 0) return fail(path + ": " + last_system_error_text());
    return {};
}

}  // namespace

Result<UniqueFd> listen_at(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty()) return fail(system_error_text(EINVAL));
    // Equal length is refused too, which leaves a zero byte after the copied path.
    if (path.size() >= sizeof address.sun_path)
        return fail(path + ": " + system_error_text(ENAMETOOLONG));
    std::memcpy(address.sun_path, path.data(), path.size());

    if (auto removed = remove_stale(path); !removed) return fail(removed.error());

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) return fail(last_system_error_text());
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(fd.get(), SOMAXCONN) < 0) {
        return fail(path + ": " + last_system_error_text());
    }
    return fd;
}

}  // namespace velorn::sim
