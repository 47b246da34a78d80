// Strings: escapes, surrogate pairs and UTF-8 checked byte by byte. A string
// without escapes is handed out as a view of the input, without a copy.
#include "velorn/json_reader.hpp"
#include "velorn/utf8.hpp"

namespace velorn::json {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Zero means that there is no such escape; it is free for this because none of these escapes
// yields a NUL byte.
char simple_escape(char c) {
    switch (c) {
        case '"':
            return '"';
        case '\\':
            return '\\';
        case '/':
            return '/';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return 0;
    }
}

bool is_leading_surrogate(std::uint32_t code) {
    return code >= 0xd800 && code <= 0xdbff;
}
bool is_trailing_surrogate(std::uint32_t code) {
    return code >= 0xdc00 && code <= 0xdfff;
}

}  // namespace

// Starts on the opening quotation mark and ends past the closing one. The view points into the
// input if there was no escape, otherwise into scratch_, which the next scan clears. With decode
// false the string is still checked, but the view returned is empty.
Result<std::string_view> Reader::scan_string(bool decode) {
    ++index_;  // the opening quotation mark
    bool copied = false;
    scratch_.clear();
    // Start of the plain bytes not yet copied. In `ab\ncd` the backslash flushes `ab`, the escape
    // adds a newline, and the run restarts at `c`, to be appended at the closing mark.
    std::size_t run = index_;
    while (index_ < text_.size()) {
        const auto byte = static_cast<unsigned char>(text_[index_]);
        if (byte == '"') {
            const std::string_view tail = text_.substr(run, index_ - run);
            ++index_;
            if (!decode) return std::string_view();
            if (!copied) return tail;
            scratch_.append(tail);
            return std::string_view(scratch_);
        }
        if (byte == '\\') {
            if (decode) scratch_.append(text_.substr(run, index_ - run));
            copied = true;
            if (auto escape = scan_escape(decode); !escape) return fail(escape.error());
            run = index_;
        } else if (byte < 0x20) {
            return fault_at_next(
                "control character (\\u0000-\\u001F) found while parsing a string");
        } else if (byte < 0x80) {
            ++index_;
        } else if (auto valid = scan_utf8(byte); !valid) {
            return fail(valid.error());
        }
    }
    return fault("EOF while parsing a string");
}

// Undecoded, a \u escape needs only its four hex digits: a lone surrogate in
// a value that is skipped harms nothing.
Result<void> Reader::scan_escape(bool decode) {
    ++index_;  // the backslash
    if (index_ == text_.size()) return fault("EOF while parsing a string");
    const char letter = text_[index_];
    if (letter != 'u') {
        const char decoded = simple_escape(letter);
        if (!decoded) return fault_at_next("invalid escape");
        ++index_;
        if (decode) scratch_ += decoded;
        return {};
    }
    ++index_;
    const auto first = scan_hex4();
    if (!first) return fail(first.error());
    if (!decode) return {};
    std::uint32_t code = *first;
    if (is_trailing_surrogate(code)) return fault("lone trailing surrogate in hex escape");
    if (is_leading_surrogate(code)) {
        // substr shortens at the end of the text, so a missing second escape compares unequal
        // instead of reading past the end.
        const bool escape_follows = text_.substr(index_, 2) == "\\u";
        if (!escape_follows) return fault("lone leading surrogate in hex escape");
        index_ += 2;
        const auto second = scan_hex4();
        if (!second) return fail(second.error());
        if (!is_trailing_surrogate(*second)) return fault("lone leading surrogate in hex escape");
        code = 0x10000 + ((code - 0xd800) << 10) + (*second - 0xdc00);
    }
    append_utf8(scratch_, code);
    return {};
}

// Takes exactly four digits, in either letter case, so the result is at most 0xffff.
Result<std::uint32_t> Reader::scan_hex4() {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        if (index_ == text_.size()) return fault("EOF while parsing a string");
        const int digit = hex_value(text_[index_]);
        if (digit < 0) return fault_at_next("invalid escape");
        code = code * 16 + static_cast<std::uint32_t>(digit);
        ++index_;
    }
    return code;
}

// One multi-byte UTF-8 sequence, refusing overlong forms, surrogates and
// code points beyond U+10FFFF.
Result<void> Reader::scan_utf8(unsigned char lead) {
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    // C0 and C1 are left out because they could only spell ASCII in two bytes; like a stray
    // continuation byte, they reach the fault below.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        // E0 80 to E0 9F would spell a code point below U+0800, which fits in two bytes.
        if (lead == 0xe0) low = 0xa0;
        // ED A0 and above would spell the surrogates, from U+D800 on.
        if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        // F0 80 to F0 8F would stay below U+10000, which fits in three bytes.
        if (lead == 0xf0) low = 0x90;
        // F4 90 would already be U+110000.
        if (lead == 0xf4) high = 0x8f;
    } else {
        return fault_at_next("invalid unicode code point");
    }
    for (std::size_t k = 1; k < length; ++k) {
        const std::size_t at = index_ + k;
        if (at == text_.size()) return fault_at(at, "EOF while parsing a string");
        const auto byte = static_cast<unsigned char>(text_[at]);
        if (byte < low || byte > high) return fault_at(at + 1, "invalid unicode code point");
        // The narrowed bounds concern only the second byte; later ones may be anything from 80 to
        // BF.
        low = 0x80;
        high = 0xbf;
    }
    // The cursor moves only once the whole sequence has passed; until then the positions in the
    // loop are counted from the lead byte.
    index_ += length;
    return {};
}

}  // namespace velorn::json
