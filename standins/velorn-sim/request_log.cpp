/*
 * Opens the log for appending and writes each request to it as one entry, under a mutex held until
 * the entry is out.
 */
#include "request_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "velorn/system_error.hpp"

namespace velorn::sim {

Result<UniqueFd> open_log_file(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (!fd.valid()) return fail(last_system_error_text());
    return fd;
}

void RequestLog::write(std::string_view line) {
    if (!fd_.valid()) return;
    // The newline is joined on first, so that text and newline go out in one write.
    std::string entry(line);
    entry.push_back('\n');
    std::lock_guard lock(mutex_);
    std::string_view rest = entry;
    // A short write goes on from where it stopped.
    while (!rest.empty()) {
        ssize_t written = ::write(fd_.get(), rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // a full disk must not stop the service
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace velorn::sim
