/*
 * Turns an offending value into the short text that a fault message quotes. A double is split into
 * its shortest digits and a decimal exponent, then laid out in plain or scientific notation behind
 * its sign. Both string forms first go through one cutter that limits them by characters; one then
 * escapes the result, the other copies it as it is.
 */
#include "json_describe.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "velorn/utf8.hpp"

namespace velorn::json {
namespace {

// Significant digits and the decimal exponent of the first of them:
// 1234.5 gives "12345" and 3.
struct Decimal {
    std::string digits;
    // How many digits stand before the point: 4 for 1234.5, which prints as 1.2345e+03, and zero
    // or less for values below 1.
    int exponent = 0;
};

// The magnitude must be finite and unsigned, since whatever precedes the `e`, apart from the
// point, is taken as a digit.
Decimal shortest_decimal(double magnitude) {
    char buffer[64];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const auto e = text.find('e');
    Decimal decimal;
    for (const char c : text.substr(0, e))
        if (c != '.') decimal.digits += c;
    decimal.exponent = std::atoi(std::string(text.substr(e + 1)).c_str()) + 1;
    return decimal;
}

// Plain notation while the number has at most 16 integer digits and at most
// 5 leading zeros after the point; scientific notation beyond.
std::string layout(const Decimal& d) {
    const int length = static_cast<int>(d.digits.size());
    const int kk = d.exponent;
    // 100 has the digit `1` and kk 3, so it gets two zeros and `.0`. 1e15 still prints in full;
    // 1e16 has kk 17 and falls through.
    if (length <= kk && kk <= 16) return d.digits + std::string(kk - length, '0') + ".0";
    if (0 < kk && kk <= 16) return d.digits.substr(0, kk) + "." + d.digits.substr(kk);
    // 0.00001 has kk -4 and gets four zeros after the point; 0.000001 has kk -5 and becomes 1e-6.
    if (-5 < kk && kk <= 0) return "0." + std::string(-kk, '0') + d.digits;
    std::string mantissa = d.digits.substr(0, 1);
    if (length > 1) mantissa += "." + d.digits.substr(1);
    return mantissa + "e" + std::to_string(kk - 1);
}

void append_hex_escape(std::string& out, unsigned code) {
    char buffer[8];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, code, 16).ptr;
    out += "\\u{";
    out.append(buffer, end);
    out += '}';
}

struct QuotedPart {
    std::string_view head;  // at most quoted_text_limit characters
    bool cut = false;       // something followed the head
};

QuotedPart quoted_part(std::string_view text) {
    std::size_t end = 0;
    for (std::size_t count = 0; end < text.size(); ++count) {
        // Exactly 200 characters pass uncut; one more sets the mark. next_scalar moves `end` over
        // whole sequences, so the cut does not split one.
        if (count == quoted_text_limit) return {text.substr(0, end), true};
        next_scalar(text, end);
    }
    return {text, false};
}

}  // namespace

std::string describe_float(double value) {
    // signbit also sees the sign of -0.0, which a comparison with zero would lose.
    const std::string sign = std::signbit(value) ? "-" : "";
    if (value == 0) return sign + "0.0";
    return sign + layout(shortest_decimal(std::fabs(value)));
}

std::string quote_for_display(std::string_view whole) {
    const auto [text, cut] = quoted_part(whole);
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        // C1 controls arrive as the two bytes C2 80 to C2 9F.
        const bool c1 =
            byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        if (byte < 0x20 || byte == 0x7f) {
            append_hex_escape(out, byte);
        } else if (c1) {
            append_hex_escape(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(byte);
        }
    }
    if (cut) out += "…";
    out += '"';
    return out;
}

std::string backquoted(std::string_view whole) {
    const auto [text, cut] = quoted_part(whole);
    std::string out = "`";
    out.append(text);
    out += cut ? "…`" : "`";
    return out;
}

}  // namespace velorn::json
