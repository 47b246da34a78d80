#include "agent/secret.hpp"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace velorn::agent {

namespace {

// The whole pages that `size` bytes at `data` lie on.
std::pair<void*, std::size_t> pages_of(void* data, std::size_t size) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size + page - 1) & ~(page - 1);
    return {reinterpret_cast<void*>(begin), end - begin};
}

}  // namespace

Secret::Secret(std::string_view text) {
    guard_pages(this, sizeof *this);
    const std::size_t end = std::min(text.find('\0'), text.size());
    size_ = std::min(end, password_limit);
    std::copy_n(text.data(), size_, bytes_.data());
}

Secret::~Secret() {
    wipe(bytes_.data(), bytes_.size());
    release_pages(this, sizeof *this);
}

void wipe(void* data, std::size_t size) {
    if (data && size > 0) ::explicit_bzero(data, size);
}

void guard_pages(void* data, std::size_t size) {
    const auto [pages, length] = pages_of(data, size);
    ::madvise(pages, length, MADV_DONTDUMP);
    // Past RLIMIT_MEMLOCK it fails, and the page may be swapped: the dump
    // guard and the wipe stand either way.
    ::mlock(pages, length);
}

void release_pages(void* data, std::size_t size) {
    const auto [pages, length] = pages_of(data, size);
    ::munlock(pages, length);
    ::madvise(pages, length, MADV_DODUMP);
}

}  // namespace velorn::agent
