/*
 * Copies a password into a fixed buffer and erases that buffer on destruction.
 */
#include "agent/secret.hpp"

#include <string.h>

#include <algorithm>

namespace velorn::agent {

Secret::Secret(std::string_view text) {
    const std::size_t end = std::min(text.find('\0'), text.size());
    // bytes_ is zero-filled and one byte longer than this cap, so c_str() stays NUL-terminated.
    size_ = std::min(end, kPasswordLimit);
    std::copy_n(text.data(), size_, bytes_.data());
}

Secret::~Secret() {
    wipe(bytes_.data(), bytes_.size());
}

void wipe(void* data, std::size_t size) {
    if (data && size > 0) ::explicit_bzero(data, size);
}

}  // namespace velorn::agent
