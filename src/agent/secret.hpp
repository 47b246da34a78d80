// A password on its way from the field to polkit's helper: bounded, kept in
// one place that nothing copies, on a page of its own that stays out of core
// dumps and, where the limit on locked memory allows, out of swap, and wiped
// when it goes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "agent/agent_state.hpp"

namespace velorn::agent {

// The size of the pages that hold a password alone.
inline constexpr std::size_t secret_page = 4096;

class alignas(secret_page) Secret {
  public:
    // Takes at most password_limit bytes of `text`, up to its first NUL.
    explicit Secret(std::string_view text);
    ~Secret();
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const char* c_str() const { return bytes_.data(); }
    std::size_t size() const { return size_; }

  private:
    std::array<char, password_limit + 1> bytes_{};
    std::size_t size_ = 0;
};

// Overwrites `size` bytes at `data` in a way the compiler keeps.
void wipe(void* data, std::size_t size);

// The pages of `size` bytes at `data`, which nothing else shares, kept out
// of core dumps and locked in memory where the limit allows; and back to
// ordinary pages, for whatever uses them next.
void guard_pages(void* data, std::size_t size);
void release_pages(void* data, std::size_t size);

}  // namespace velorn::agent
