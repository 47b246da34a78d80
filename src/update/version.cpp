/*
 * Parses a three-part version by cutting the text at its dots and passing each piece to
 * version_part. Every malformed input ends in the same error.
 */
#include <charconv>
#include <optional>

#include "update/update.hpp"

namespace velorn {

namespace {

// One dot-separated part: an optional single "+", then ASCII digits only
// (leading zeros allowed), at most 4294967295.
std::optional<std::uint32_t> version_part(std::string_view part) {
    // std::from_chars does not accept a plus sign. A second one is left in place and fails the
    // digit test.
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    for (const char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // 4294967296 does not fit and is reported as out of range instead of wrapping to 0.
    if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
    return value;
}

}  // namespace

Result<Version> version(std::string_view text) {
    std::uint32_t parts[3] = {};
    std::size_t count = 0;
    while (true) {
        const std::size_t dot = text.find('.');
        // Without a dot, `dot` is npos and substr takes all the remaining text.
        const auto part = version_part(text.substr(0, dot));
        if (!part || count == 3) return fail("Некорректная версия");
        parts[count++] = *part;
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (count != 3) return fail("Некорректная версия");
    return Version{parts[0], parts[1], parts[2]};
}

}  // namespace velorn
