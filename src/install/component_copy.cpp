/*
 * Copies a file between two open descriptors: the source is opened and checked, the target
 * created, the bytes moved and the final permission bits set last. A failure becomes a text that
 * names the component, with a separate message for a source that is a link or not a regular file.
 * Open, read and write errors travel as plain numbers until that text is built, because building
 * it could change errno.
 */
#include "install/component_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "velorn/unique_fd.hpp"
#include "velorn/system_error.hpp"

namespace velorn {
namespace {

constexpr std::size_t kCopyBufferSize = 65536;

Failure unsafe(const Component& component) {
    return fail("Небезопасный компонент AppImage: " + std::string(component.name));
}

Failure copy_failed(const Component& component, int error_number) {
    return fail("Не удалось скопировать компонент " + std::string(component.name) + ": " +
                system_error_text(error_number));
}

// The error number of the failed read or write, or 0 when all was copied.
int copy_bytes(int from, int to) {
    std::vector<char> buffer(kCopyBufferSize);
    for (;;) {
        const ssize_t count = ::read(from, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return errno;
        if (count == 0) return 0;
        // One write may take less than it was offered: if 40000 of 65536 bytes go out, the next
        // round offers the other 25536 from offset 40000.
        for (ssize_t written = 0; written < count;) {
            const ssize_t step = ::write(to, buffer.data() + written, count - written);
            if (step < 0 && errno == EINTR) continue;
            if (step < 0) return errno;
            written += step;
        }
    }
}

}  // namespace

Result<void> copy_component(const Component& component, const std::filesystem::path& source,
                            const std::filesystem::path& target) {
    // O_NONBLOCK keeps a fifo swapped in from stalling the open; the fstat
    // below refuses it.
    const UniqueFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from.valid()) {
        // ELOOP is how O_NOFOLLOW reports a link in the last part of the path.
        if (errno == ELOOP) return unsafe(component);
        return copy_failed(component, errno);
    }
    struct stat info {};
    if (::fstat(from.get(), &info) != 0) return copy_failed(component, errno);
    if (!S_ISREG(info.st_mode)) return unsafe(component);

    // With O_EXCL anything already at the target path, a link included, makes the open fail
    // instead of being overwritten.
    const UniqueFd to(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid()) return copy_failed(component, errno);
    if (const int error_number = copy_bytes(from.get(), to.get())) {
        return copy_failed(component, error_number);
    }
    // The umask can narrow the mode given to open but not the one given to fchmod, so the copy
    // ends with exactly component.mode. Coming last, it also makes a program executable only once
    // its bytes are complete.
    if (::fchmod(to.get(), component.mode) != 0) {
        return fail("Не удалось защитить компонент " + std::string(component.name) + ": " +
                    last_system_error_text());
    }
    return {};
}

}  // namespace velorn
