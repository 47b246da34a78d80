#include "velorn/utf8.hpp"

namespace velorn {
namespace {

struct ByteRange {
    unsigned char low;
    unsigned char high;
};

constexpr ByteRange tail_bytes{0x80, 0xBF};

// The well-formed byte sequences: a lead byte fixes the range of the first
// continuation byte (which excludes overlongs and surrogates) and how many
// plain continuation bytes follow it.
struct LeadRule {
    // 0 marks a byte that cannot start a multi-byte sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
    int length = 0;
    ByteRange second{};
    char32_t bits = 0;
};

LeadRule rule_for(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, tail_bytes, lead & 0x1Fu};
    if (lead == 0xE0) return {3, {0xA0, 0xBF}, lead & 0x0Fu};
    if (lead == 0xED) return {3, {0x80, 0x9F}, lead & 0x0Fu};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, tail_bytes, lead & 0x0Fu};
    if (lead == 0xF0) return {4, {0x90, 0xBF}, lead & 0x07u};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, tail_bytes, lead & 0x07u};
    if (lead == 0xF4) return {4, {0x80, 0x8F}, lead & 0x07u};
    return {};
}

bool in_range(unsigned char byte, ByteRange range) {
    return byte >= range.low && byte <= range.high;
}

}  // namespace

std::optional<char32_t> next_scalar(std::string_view bytes, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(bytes[pos++]);
    if (lead < 0x80) return lead;
    const LeadRule rule = rule_for(lead);
    if (rule.length == 0) return std::nullopt;
    char32_t value = rule.bits;
    for (int i = 1; i < rule.length; ++i) {
        if (pos == bytes.size()) return std::nullopt;
        const auto byte = static_cast<unsigned char>(bytes[pos]);
        if (!in_range(byte, i == 1 ? rule.second : tail_bytes)) return std::nullopt;
        value = (value << 6) | (byte & 0x3Fu);
        ++pos;
    }
    return value;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        if (!next_scalar(bytes, pos)) return false;
    }
    return true;
}

std::u32string decode_utf8_lossy(std::string_view bytes) {
    std::u32string text;
    // Each code point takes at least one byte, so this is enough room.
    text.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        text.push_back(next_scalar(bytes, pos).value_or(U'\uFFFD'));
    }
    return text;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view text) {
    std::string bytes;
    // Only a lower bound: non-ASCII code points take two to four bytes.
    bytes.reserve(text.size());
    for (const char32_t c : text) append_utf8(bytes, c);
    return bytes;
}

}  // namespace velorn
