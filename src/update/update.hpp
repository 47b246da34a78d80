// The signed release description, version numbers, and the messages the
// update workers post to the window.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "velorn/result.hpp"
#include "velorn/version.hpp"

namespace velorn {

inline constexpr std::string_view running_version = VELORN_VERSION;

struct Update {
    std::string version;
    std::string architecture;
    std::string file;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
    std::string min_daemon_version;

    bool operator==(const Update&) const = default;
};

struct Version {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    auto operator<=>(const Version&) const = default;
};

// "major.minor.patch", or "Некорректная версия".
Result<Version> version(std::string_view text);

// What the check worker posts once: a newer verified release, or none.
struct Checked {
    std::optional<Update> update;
};
// What a download worker posts once: the text to show.
struct Downloaded {
    std::string text;
};
using UpdateMessage = std::variant<Checked, Downloaded>;

}  // namespace velorn
