#include "install/component_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "velorn/fd_io.hpp"
#include "velorn/system_error.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn {
namespace {

constexpr std::size_t copy_buffer_size = 65536;

Failure unsafe(const Component& component) {
    return fail("Небезопасный компонент AppImage: " + std::string(component.name));
}

Failure copy_failed(const Component& component, const std::string& reason) {
    return fail("Не удалось скопировать компонент " + std::string(component.name) + ": " + reason);
}

Failure copy_failed(const Component& component, int error_number) {
    return copy_failed(component, system_error_text(error_number));
}

// Copies to the end of `from`; the system error text of a failed read or write.
Result<void> copy_bytes(int from, int to) {
    std::vector<char> buffer(copy_buffer_size);
    for (;;) {
        const ssize_t count = ::read(from, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(last_system_error_text());
        if (count == 0) return {};
        if (auto written = write_all(to, std::string_view(buffer.data(), count)); !written)
            return written;
    }
}

}  // namespace

Result<void> copy_component(const Component& component, const std::filesystem::path& source,
                            const std::filesystem::path& target) {
    // O_NONBLOCK keeps a fifo swapped in from stalling the open; the fstat
    // below refuses it.
    const UniqueFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from.valid()) {
        if (errno == ELOOP) return unsafe(component);
        return copy_failed(component, errno);
    }
    struct stat info {};
    if (::fstat(from.get(), &info) != 0) return copy_failed(component, errno);
    if (!S_ISREG(info.st_mode)) return unsafe(component);

    const UniqueFd to(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!to.valid()) return copy_failed(component, errno);
    if (auto copied = copy_bytes(from.get(), to.get()); !copied)
        return copy_failed(component, copied.error());
    if (::fchmod(to.get(), component.mode) != 0) {
        return fail("Не удалось защитить компонент " + std::string(component.name) + ": " +
                    last_system_error_text());
    }
    return {};
}

}  // namespace velorn
