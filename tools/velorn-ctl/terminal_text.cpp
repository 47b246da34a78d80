/*
 * Copies text while replacing control characters with visible escapes. Both public functions share
 * one loop and differ in the escape prefix and in how a broken sequence is written.
 */
#include "terminal_text.hpp"

#include "velorn/utf8.hpp"

namespace velorn {
namespace {

bool steers_terminal(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7f && c <= 0x9f);
}

constexpr char hex_digits[] = "0123456789abcdef";

// `code` must be at most 0xff, or the first index leaves the table: 0x1b gives digits 1 and b.
void append_escape(std::string& out, std::string_view prefix, unsigned code) {
    out += prefix;
    out += hex_digits[code >> 4];
    out += hex_digits[code & 0x0f];
}

// The text with each control that steers a terminal written as `prefix` and
// two hex digits; `broken` writes an invalid UTF-8 sequence.
template <class WriteBroken>
std::string escaped(std::string_view text, std::string_view prefix, WriteBroken broken) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        // Moves `at` past what it read, the loop's only advance; `start` keeps where the sequence
        // began.
        const std::optional<char32_t> c = next_scalar(text, at);
        if (!c) {
            broken(out, text.substr(start, at - start));
        } else if (steers_terminal(*c)) {
            append_escape(out, prefix, static_cast<unsigned>(*c));
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

}  // namespace

std::string terminal_text(std::string_view text) {
    return escaped(text, "\\x", [](std::string& out, std::string_view bytes) {
        // Without the cast a negative char would become a huge index into the digits.
        for (const char byte : bytes) append_escape(out, "\\x", static_cast<unsigned char>(byte));
    });
}

std::string terminal_json(std::string_view json) {
    return escaped(json, "\\u00", [](std::string& out, std::string_view) { out += "\\ufffd"; });
}

}  // namespace velorn
