#include "terminal_text.hpp"

#include "velorn/utf8.hpp"

namespace velorn {
namespace {

bool steers_terminal(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7f && c <= 0x9f);
}

constexpr char hex_digits[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned code) {
    out += "\\x";
    out += hex_digits[code >> 4];
    out += hex_digits[code & 0x0f];
}

}  // namespace

std::string terminal_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> c = next_scalar(text, at);
        if (!c) {
            for (std::size_t i = start; i < at; ++i)
                append_escape(out, static_cast<unsigned char>(text[i]));
        } else if (steers_terminal(*c)) {
            append_escape(out, static_cast<unsigned>(*c));
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

std::string terminal_json(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    for (std::size_t at = 0; at < json.size();) {
        const std::size_t start = at;
        const std::optional<char32_t> c = next_scalar(json, at);
        if (!c) {
            out += "\\ufffd";
        } else if (steers_terminal(*c)) {
            out += "\\u00";
            out += hex_digits[*c >> 4];
            out += hex_digits[*c & 0x0f];
        } else {
            out.append(json.substr(start, at - start));
        }
    }
    return out;
}

}  // namespace velorn
