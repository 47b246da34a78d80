/*
 * Feeds JSON texts to the reader and compares what comes back, either a decoded value or the exact
 * fault text with its line and column. Three tables drive the parameterised tests: one skips whole
 * values to check the grammar, one decodes strings and one reads integers of a given width. Each
 * case builds a new Reader over its text, so no state passes between cases. The closing tests
 * drive the reader step by step, through nested objects and arrays, peeking, and nesting far
 * beyond the limit.
 */
#include "velorn/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorn::json {
namespace {

// The whole text as one value: "ok" or the fault text.
std::string skim(std::string_view text) {
    Reader reader(text);
    // The first fault wins. finish runs only once a value has been skipped, and it is the step
    // that notices anything but whitespace after that value.
    if (auto skipped = reader.skip_value(); !skipped) return skipped.error();
    if (auto end = reader.finish(); !end) return end.error();
    return "ok";
}

std::string nested_arrays(int depth) {
    return std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']');
}

// Each level adds the five characters {"k": and so the 128th brace stands at column 127 * 5 + 1 =
// 636, the position the table expects for the refusal.
std::string nested_objects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "{\"k\":";
    text += "1";
    return text + std::string(static_cast<std::size_t>(depth), '}');
}

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct SyntaxCase {
    const char* name;
    std::string text;
    std::string outcome;
};

class Syntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(Syntax, SkimsOrFaultsAtThePosition) {
    EXPECT_EQ(skim(GetParam().text), GetParam().outcome);
}

const SyntaxCase syntax_cases[] = {
    {"empty", "", "EOF while parsing a value at line 1 column 0"},
    {"only_whitespace", " \n\t\r ", "EOF while parsing a value at line 2 column 3"},
    {"every_kind", R"( {"a":[1,-2,0.5,1e3,true,false,null,"s",{}],"b":{"c":[]}} )", "ok"},
    {"arrays_127_deep", nested_arrays(127), "ok"},
    {"arrays_128_deep", nested_arrays(128), "recursion limit exceeded at line 1 column 128"},
    {"objects_127_deep", nested_objects(127), "ok"},
    {"objects_128_deep", nested_objects(128), "recursion limit exceeded at line 1 column 636"},
    {"leading_zero", "01", "invalid number at line 1 column 2"},
    {"negative_leading_zero", "-01", "invalid number at line 1 column 3"},
    {"minus_alone", "-", "EOF while parsing a value at line 1 column 1"},
    {"minus_letter", "-a", "invalid number at line 1 column 2"},
    {"point_at_end", "1.", "EOF while parsing a value at line 1 column 2"},
    {"point_without_digits", "1.e5", "invalid number at line 1 column 3"},
    {"exponent_without_digits", "1e+x", "invalid number at line 1 column 4"},
    {"leading_point", ".5", "expected value at line 1 column 1"},
    {"plus_sign", "+1", "expected value at line 1 column 1"},
    {"nan", "NaN", "expected value at line 1 column 1"},
    {"negative_infinity", "-Infinity", "invalid number at line 1 column 2"},
    // Skipped values are held to the grammar alone, whatever their size.
    {"huge_exponent", "1e400", "ok"},
    {"tiny_exponent", "1e-400", "ok"},
    {"huge_integer", "123456789012345678901234567890", "ok"},
    {"lone_surrogate_escape", R"(["\ud800",{"\udc00":"x\ud800\u0041"}])", "ok"},
    {"surrogate_escape_not_hex", R"("\ud8zz")", "invalid escape at line 1 column 6"},
    {"line_comment", "// note\n1", "expected value at line 1 column 1"},
    {"block_comment", "[1/**/]", "expected `,` or `]` at line 1 column 3"},
    {"single_quotes", "'a'", "expected value at line 1 column 1"},
    {"literal_cut_short", "tru", "EOF while parsing a value at line 1 column 3"},
    {"literal_misspelt", "trUe", "expected ident at line 1 column 3"},
    {"list_trailing_comma", "[1,]", "trailing comma at line 1 column 4"},
    {"list_missing_comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
    {"list_unclosed", "[", "EOF while parsing a list at line 1 column 1"},
    {"object_trailing_comma", R"({"a":1,})", "trailing comma at line 1 column 8"},
    {"object_missing_colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
    {"object_number_key", "{1:2}", "key must be a string at line 1 column 2"},
    {"object_unclosed", "{", "EOF while parsing an object at line 1 column 1"},
    {"object_value_missing", R"({"a":)", "EOF while parsing a value at line 1 column 5"},
    {"string_unclosed", "\"abc", "EOF while parsing a string at line 1 column 4"},
    {"string_raw_control", "\"a\x01\"",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"string_raw_newline", "\"a\nb\"",
     "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    {"string_bad_escape", R"("\x")", "invalid escape at line 1 column 3"},
    {"string_bad_hex", R"("\u12G4")", "invalid escape at line 1 column 6"},
    {"string_invalid_utf8", "\"\xff\"", "invalid unicode code point at line 1 column 2"},
    {"string_overlong_utf8", "\"\xc0\x80\"", "invalid unicode code point at line 1 column 2"},
    {"string_utf8_surrogate", "\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 3"},
    {"string_utf8_cut_short", "\"\xd0", "EOF while parsing a string at line 1 column 2"},
    {"trailing_value", "[] x", "trailing characters at line 1 column 4"},
    {"trailing_on_next_line", "[1]\n  x", "trailing characters at line 2 column 3"},
    {"second_document", "{} {}", "trailing characters at line 1 column 4"},
};

// Names each test after its row instead of its index, so a failure points at the case and rows can
// be inserted without renaming others.
INSTANTIATE_TEST_SUITE_P(Reader, Syntax, testing::ValuesIn(syntax_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct StringCase {
    const char* name;
    std::string json;
    std::string outcome;  // the decoded text, or the fault text
};

// Unlike the skipping cases, these decode the text, so an unpaired surrogate that passes when
// skipped is a fault here.
class Strings : public testing::TestWithParam<StringCase> {};

TEST_P(Strings, DecodeOrFault) {
    // The text belongs to the test parameter, which outlives the reader and what it returns.
    Reader reader(GetParam().json);
    const auto text = reader.read_string();
    EXPECT_EQ(text ? *text : text.error(), GetParam().outcome);
}

const StringCase string_cases[] = {
    {"short_escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
    {"unicode_escape", R"("caf\u00e9")", "café"},
    {"raw_utf8", "\"Привет — «ок»\"", "Привет — «ок»"},
    {"surrogate_pair", R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
    {"surrogate_pair_upper_hex", R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
    {"escaped_nul", R"("a\u0000b")", std::string("a\0b", 3)},
    {"lone_leading", R"("\ud83d")", "lone leading surrogate in hex escape at line 1 column 7"},
    {"leading_then_letter", R"("\ud83dx")",
     "lone leading surrogate in hex escape at line 1 column 7"},
    {"leading_then_non_trailing", R"("\ud83d\u0041")",
     "lone leading surrogate in hex escape at line 1 column 13"},
    {"lone_trailing", R"("\ude00")", "lone trailing surrogate in hex escape at line 1 column 7"},
    {"escape_cut_short", R"("\u12)", "EOF while parsing a string at line 1 column 5"},
    {"wrong_kind", "12", "invalid type: integer `12`, expected a string at line 1 column 2"},
};

INSTANTIATE_TEST_SUITE_P(Reader, Strings, testing::ValuesIn(string_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
    const char* name;
    std::string json;
    std::string outcome;  // the value read, or the fault text
};

// Turns value and fault alike into text, so one table can hold both outcomes. A type other than
// u64 or u16 falls through to i64, so a mistyped prefix would be read as i64 and not reported.
std::string read_as(const std::string& json, const std::string& type) {
    Reader reader(json);
    if (type == "u64") {
        const auto v = reader.read_u64();
        return v ? std::to_string(*v) : v.error();
    }
    if (type == "u16") {
        const auto v = reader.read_u16();
        return v ? std::to_string(*v) : v.error();
    }
    const auto v = reader.read_i64();
    return v ? std::to_string(*v) : v.error();
}

class Numbers : public testing::TestWithParam<NumberCase> {};

// The case name starts with the type read: u64_, u16_ or i64_.
TEST_P(Numbers, ReadInRangeOrFault) {
    // The first three characters select the read, so "u64_max" gives "u64"; a name must keep that
    // prefix to test what it says.
    const std::string type = std::string(GetParam().name).substr(0, 3);
    EXPECT_EQ(read_as(GetParam().json, type), GetParam().outcome);
}

// The fault depends on how the number is held before the target type is considered. One that fits
// a 64-bit integer but not the target is an invalid integer value: 9223372036854775808 is too
// large for i64 but fits u64. One beyond both, such as 18446744073709551616 or
// -9223372036854775809, is described as floating point, as are -0 and anything with a fraction or
// exponent, even 1.0. Scalars fault at their last byte, while arrays and objects fault before
// their bracket, hence column 0 for {} and column 1 after one space.
const NumberCase number_cases[] = {
    {"u64_max", "18446744073709551615", "18446744073709551615"},
    {"u64_zero", "0", "0"},
    {"u64_above_max", "18446744073709551616",
     "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
    {"u64_negative", "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
    {"u64_negative_zero", "-0",
     "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
    {"u64_fraction", "1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
    {"u64_whole_fraction", "1.0",
     "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
    {"u64_exponent", "1E2",
     "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
    {"u64_small_fraction", "0.0001",
     "invalid type: floating point `0.0001`, expected u64 at line 1 column 6"},
    {"u64_huge_exponent", "1e400", "number out of range at line 1 column 5"},
    {"u64_tiny_exponent", "1e-400",
     "invalid type: floating point `0.0`, expected u64 at line 1 column 6"},
    {"u64_quoted", R"("5")", "invalid type: string \"5\", expected u64 at line 1 column 3"},
    {"u64_boolean", "true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
    {"u64_null", "null", "invalid type: null, expected u64 at line 1 column 4"},
    {"u64_array", " [1]", "invalid type: sequence, expected u64 at line 1 column 1"},
    {"u64_object", "{}", "invalid type: map, expected u64 at line 1 column 0"},
    {"u16_max", "65535", "65535"},
    {"u16_above_max", "65536", "invalid value: integer `65536`, expected u16 at line 1 column 5"},
    {"u16_negative", "-1", "invalid value: integer `-1`, expected u16 at line 1 column 2"},
    {"i64_max", "9223372036854775807", "9223372036854775807"},
    {"i64_min", "-9223372036854775808", "-9223372036854775808"},
    {"i64_above_max", "9223372036854775808",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19"},
    {"i64_below_min", "-9223372036854775809",
     "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20"},
};

INSTANTIATE_TEST_SUITE_P(Reader, Numbers, testing::ValuesIn(number_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Values the loops leave unread must be stepped over by the next call, including nested ones,
// without disturbing the keys and numbers that follow.
TEST(Reader, WalksObjectsAndArraysSkippingWhatIsNotRead) {
    Reader reader(R"({"skip":{"deep":[1,{"x":"\u0041"}]},"list":[10,[20],30,40],"last":true})");
    ASSERT_TRUE(reader.begin_object());
    std::vector<std::string> keys;
    std::vector<std::uint64_t> numbers;
    for (;;) {
        // Two layers are tested in turn: the outer one is empty on a fault, the inner one when the
        // object has ended. The fault must be ruled out first, since reading the inner layer needs
        // a successful result.
        auto key = reader.next_key();
        ASSERT_TRUE(key) << key.error();
        if (!*key) break;
        // Stored as a string of its own, so the comparison below and the final check do not depend
        // on the reader's later position.
        keys.emplace_back(**key);
        if (keys.back() != "list") continue;  // left for next_key to skip
        ASSERT_TRUE(reader.begin_array());
        for (;;) {
            auto more = reader.next_element();
            ASSERT_TRUE(more) << more.error();
            if (!*more) break;
            // Peeking consumes nothing, so when the element is [20] the whole array is still there
            // to be skipped and 20 does not reach the numbers.
            auto kind = reader.peek_kind();
            ASSERT_TRUE(kind);
            if (*kind != Kind::number) continue;  // left for next_element to skip
            auto number = reader.read_u64();
            ASSERT_TRUE(number) << number.error();
            numbers.push_back(*number);
        }
    }
    // The loop ends only after next_key has passed the closing brace, so nothing but the end of
    // the text is left.
    EXPECT_TRUE(reader.finish());
    EXPECT_EQ(keys, (std::vector<std::string>{"skip", "list", "last"}));
    EXPECT_EQ(numbers, (std::vector<std::uint64_t>{10, 30, 40}));
}

// Skipping the value after the peek and then finishing shows that the peek left the whole value in
// place. The object case has a space in front, so peeking must also look past whitespace.
TEST(Reader, PeeksEachKindWithoutConsumingIt) {
    const std::pair<const char*, Kind> cases[] = {
        {"null", Kind::null},   {"false", Kind::boolean}, {"-1", Kind::number},
        {"\"\"", Kind::string}, {"[]", Kind::array},      {" {}", Kind::object},
    };
    for (const auto& [text, kind] : cases) {
        Reader reader(text);
        ASSERT_EQ(*reader.peek_kind(), kind) << text;
        EXPECT_TRUE(reader.skip_value()) << text;
        EXPECT_TRUE(reader.finish()) << text;
    }
}

TEST(Reader, SkipsDeepValuesWithoutRecursing) {
    // Far past the limit: refused at the 128th bracket, and the stack is not
    // the limit that stops it.
    const std::string brackets(100000, '[');
    // The reader works on a named string that lives until the end of the test, not on a temporary.
    Reader reader(brackets);
    // The brackets are not closed, so a reader without the limit would run to the end and report
    // an unclosed list instead; the text shows which check stopped it.
    EXPECT_EQ(reader.skip_value().error(), "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace velorn::json
