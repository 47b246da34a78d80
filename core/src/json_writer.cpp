/*
 * Appends JSON pieces to a string the caller owns. Keys and strings share one escaping path, and
 * both integer widths share one formatter. Nothing here opens, closes or checks an object, so
 * callers must append the pieces in document order. Bytes from 0x80 up are copied as they stand,
 * so the output is UTF-8 only if the input is.
 */
#include "velorn/json_writer.hpp"

#include <charconv>

namespace velorn::json {
namespace {

// The short escapes; the other control characters take the \u00xx form.
char short_escape(unsigned char byte) {
    switch (byte) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '\b':
            return 'b';
        case '\t':
            return 't';
        case '\n':
            return 'n';
        case '\f':
            return 'f';
        case '\r':
            return 'r';
        default:
            return 0;
    }
}

void append_escape(std::string& out, unsigned char byte) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '\\';
    if (const char letter = short_escape(byte)) {
        out += letter;
        return;
    }
    out += "u00";
    out += hex[byte >> 4];
    out += hex[byte & 0xf];
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
    // The longest 64-bit values, such as -9223372036854775808, take 20 characters, so to_chars has
    // room and its error code can go unread.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
        // Plain bytes are copied in runs: for a"b this appends a, then the escape, and the b
        // follows after the loop.
        out.append(text.substr(plain_start, i - plain_start));
        append_escape(out, byte);
        plain_start = i + 1;
    }
    out.append(text.substr(plain_start));
    out += '"';
}

void append_key(std::string& out, std::string_view key, bool first) {
    if (!first) out += ',';
    append_string(out, key);
    out += ':';
}

void append_u64(std::string& out, std::uint64_t value) {
    append_integer(out, value);
}
void append_i64(std::string& out, std::int64_t value) {
    append_integer(out, value);
}
void append_bool(std::string& out, bool value) {
    out += value ? "true" : "false";
}

}  // namespace velorn::json
