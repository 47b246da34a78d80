#include "terminal_text.hpp"

#include "velorn/utf8.hpp"

namespace velorn {
namespace {

bool steers_terminal(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7f && c <= 0x9f);
}

void append_escape(std::string& out, unsigned code) {
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[code >> 4];
    out += digits[code & 0x0f];
}

}  // namespace

std::string terminal_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> c = next_scalar(text, at);
        if (!c) {
            for (std::size_t i = start; i < at; ++i) append_escape(out, static_cast<unsigned char>(text[i]));
        } else if (steers_terminal(*c)) {
            append_escape(out, static_cast<unsigned>(*c));
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

}  // namespace velorn
