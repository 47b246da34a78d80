/*
 * Runs clean_process_message over a table of raw byte strings and compares each result exactly.
 * The rows pin rules that act together: control characters vanish except inner tabs and line
 * feeds, malformed UTF-8 turns into U+FFFD, at most 500 characters stay, and whitespace is trimmed
 * at both ends. Their order shows in the last rows: leading spaces use up the limit, dropped
 * controls do not, and trimming happens again on whatever the cut leaves at the end.
 */
#include "install/process_message.hpp"

#include <gtest/gtest.h>

namespace velorn {
namespace {

// Repeats whole pieces, so 600 times "я" is 1200 bytes but 600 characters, which tells a character
// limit from a byte limit.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(CleanProcessMessage, Table) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL, where a plain literal would end. Literals are
    // split after some hex escapes because a following c, d, e, A or b would be read as another
    // hex digit.
    const Case cases[] = {
        {"plain text", "Ошибка установки", "Ошибка установки"},
        {"trailing line feed", "нет systemd\n", "нет systemd"},
        {"inner tab and line feed kept", "a\tb\nc", "a\tb\nc"},
        {"colour sequence keeps its visible part", "\x1b[1;31mСбой\x1b[0m\r\n", "[1;31mСбой[0m"},
        {"NUL, DEL and C1 controls dropped",
         "a\0b\x7f"
         "c\xC2\x85"
         "d\xC2\x9F"
         "e"s,
         "abcde"},
        {"only whitespace and controls", " \t\r\n\x1b\x7f\n "s, ""},
        {"empty", "", ""},
        {"Unicode spaces trimmed", "\u3000\u00A0\u2003 x \u2028\u205F\u202F\u1680", "x"},
        {"inner Unicode space kept", "a\u00A0b", "a\u00A0b"},
        {"not White_Space: zero width and BOM kept", "\u200Bx\uFEFF", "\u200Bx\uFEFF"},
        {"four-byte character kept", "\U0001F600", "\U0001F600"},
        {"E0 80: two replacements", "\xE0\x80", "\uFFFD\uFFFD"},
        {"F0 9F 98 then A: one replacement",
         "\xF0\x9F\x98"
         "A",
         "\uFFFDA"},
        {"lone C0", "\xC0", "\uFFFD"},
        {"surrogate ED A0 80: three", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"overlong C1 BF: two", "\xC1\xBF", "\uFFFD\uFFFD"},
        {"F4 90 beyond U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"F5 and FF", "\xF5\xFF", "\uFFFD\uFFFD"},
        {"cut short at the end", "ok \xE2\x82", "ok \uFFFD"},
        {"stray continuation",
         "a\x80"
         "b",
         "a\uFFFDb"},
        {"2000 characters keep 500", std::string(2000, 'x'), std::string(500, 'x')},
        {"characters, not bytes, are counted", repeat("я", 600), repeat("я", 500)},
        {"leading whitespace counts toward 500", std::string(10, ' ') + std::string(600, 'y'),
         std::string(490, 'y')},
        {"dropped controls do not count", repeat("\x1b", 600) + "ok", "ok"},
        {"trimmed after the cut", std::string(499, 'z') + " tail", std::string(499, 'z')},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(clean_process_message(row.input), row.expected);
    }
}

}  // namespace
}  // namespace velorn
