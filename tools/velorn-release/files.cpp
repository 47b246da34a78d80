#include "files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "velorn/system_error.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn::release {

namespace {

Failure file_failure(const std::string& path) {
    return fail(path + ": " + last_system_error_text());
}

}  // namespace

Result<std::string> read_whole_file(const std::string& path) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return file_failure(path);
    std::string bytes;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) return file_failure(path);
        // Zero means end of file, so an empty file gives an empty string, not a failure.
        if (count == 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

Result<void> write_file(const std::string& path, const std::string& bytes, mode_t mode,
                        bool exclusive) {
    // `mode` counts only when open creates the file; a truncated one keeps its old permissions.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const UniqueFd file(::open(path.c_str(), flags, mode));
    if (!file.valid()) return file_failure(path);
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) return file_failure(path);
        // write may take fewer bytes than asked, so the next round continues after them.
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(file.get()) != 0) return file_failure(path);
    return {};
}

}  // namespace velorn::release
