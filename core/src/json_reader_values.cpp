// Numbers, literals and the typed reads, with the texts that name what was
// found when a value has the wrong kind or lies outside the range.
#include <charconv>
#include <cmath>
#include <limits>

#include "json_describe.hpp"
#include "json_number.hpp"
#include "velorn/json_reader.hpp"

namespace velorn::json {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether a number that the double type cannot hold is too large (a fault)
// rather than too small (it reads as zero): the decimal exponent of its first
// significant digit decides.
bool too_large(std::string_view token) {
    if (!token.empty() && token.front() == '-') token.remove_prefix(1);
    std::size_t i = 0;
    long magnitude = 0;
    while (i < token.size() && is_digit(token[i])) ++i;
    // With more than a lone zero before the point, the count of those digits is the exponent: 3
    // for 123.4. Otherwise each zero after the point lowers it, so 0.001 gives -2.
    if (token.substr(0, i) != "0") {
        magnitude = static_cast<long>(i);
    } else if (i < token.size() && token[i] == '.') {
        while (++i < token.size() && token[i] == '0') --magnitude;
    }
    const auto e = token.find_first_of("eE");
    // Doubles end near 1e308 and 1e-324, so a token that did not fit lies far from 1, and the sign
    // of its exponent is enough to tell which end it missed.
    if (e == std::string_view::npos) return magnitude > 0;
    long exponent = 0;
    // The token has passed the grammar, so a sign or a digit does follow the `e`.
    const bool minus = token[e + 1] == '-';
    for (std::size_t k = e + 1; k < token.size(); ++k) {
        // Growth stops once the value reaches a million, so a long exponent cannot overflow. 1e400
        // ends as 1 + 400 and is too large, 1e-400 as 1 - 400 and is not.
        if (is_digit(token[k]) && exponent < 1000000) exponent = exponent * 10 + (token[k] - '0');
    }
    return magnitude + (minus ? -exponent : exponent) > 0;
}

std::string describe(const Reader::Number& number) {
    switch (number.type) {
        case Reader::Number::Type::unsigned_integer:
            return "integer `" + std::to_string(number.unsigned_value) + "`";
        case Reader::Number::Type::negative_integer:
            return "integer `" + std::to_string(number.negative_value) + "`";
        case Reader::Number::Type::floating:
            break;
    }
    return "floating point `" + describe_float(number.floating_value) + "`";
}

// An integer outside the wanted range is a wrong value; a fraction is a
// wrong type.
std::string number_fault_text(const Reader::Number& number, std::string_view expected) {
    // An integer that needs more than 64 bits was classified as floating, so 18446744073709551616
    // is reported as a wrong type: floating point `1.8446744073709552e19`.
    const bool integer = number.type != Reader::Number::Type::floating;
    return std::string(integer ? "invalid value: " : "invalid type: ") + describe(number) +
           ", expected " + std::string(expected);
}

}  // namespace

// The grammar alone: a skipped number is taken whatever its size or
// precision, since no field will hold it.
Result<void> Reader::skip_number() {
    // Expects index_ on the minus sign or digit that peek_kind saw, and leaves it on the first
    // byte after the number.
    if (text_[index_] == '-') ++index_;
    if (index_ == text_.size()) return fault("EOF while parsing a value");
    if (text_[index_] == '0') {
        ++index_;
        // `01` is refused here, since JSON allows no further digit after a leading zero.
        if (index_ < text_.size() && is_digit(text_[index_]))
            return fault_at_next("invalid number");
    } else if (is_digit(text_[index_])) {
        while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    } else {
        return fault_at_next("invalid number");
    }
    if (index_ < text_.size() && text_[index_] == '.') {
        ++index_;
        if (auto digits = scan_digits(); !digits) return digits;
    }
    if (index_ < text_.size() && (text_[index_] == 'e' || text_[index_] == 'E')) {
        ++index_;
        if (index_ < text_.size() && (text_[index_] == '+' || text_[index_] == '-')) ++index_;
        if (auto digits = scan_digits(); !digits) return digits;
    }
    return {};
}

// skip_number checks the grammar first, so the classification can rely on a well-formed token.
// Whole numbers that fit in 64 bits stay exact; the rest become doubles.
Result<Reader::Number> Reader::scan_number() {
    const std::size_t start = index_;
    if (auto syntax = skip_number(); !syntax) return fail(syntax.error());
    const std::string_view token = text_.substr(start, index_ - start);
    const bool negative = token.front() == '-';
    // `1e2` counts as floating although its value is whole, so read_u64 refuses it as floating
    // point `100.0`.
    bool floating = token.find_first_of(".eE") != std::string_view::npos;
    std::uint64_t significand = 0;
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    for (std::size_t i = negative ? 1 : 0; !floating && i < token.size(); ++i) {
        const auto digit = static_cast<std::uint64_t>(token[i] - '0');
        // Tests for overflow before multiplying: 18446744073709551615 passes, while
        // 18446744073709551616 stops at its last digit and goes on as a double.
        if (significand > (max - digit) / 10) {
            floating = true;
            break;
        }
        significand = significand * 10 + digit;
    }
    Number number;
    constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
    if (!floating && !negative) {
        number.unsigned_value = significand;
        return number;
    }
    // -0 has no integer form of its own and stays a floating-point zero.
    if (!floating && significand != 0 && significand <= most_negative) {
        number.type = Number::Type::negative_integer;
        // Negated while still unsigned, because 2^63 has no positive int64 form.
        // -9223372036854775808 comes out exact; anything lower goes to to_double.
        number.negative_value = static_cast<std::int64_t>(0 - significand);
        return number;
    }
    return to_double(token);
}

// At least one digit is required, which is what refuses `1.x` and `1e+x`.
Result<void> Reader::scan_digits() {
    if (index_ == text_.size()) return fault("EOF while parsing a value");
    if (!is_digit(text_[index_])) return fault_at_next("invalid number");
    while (index_ < text_.size() && is_digit(text_[index_])) ++index_;
    return {};
}

Result<Reader::Number> Reader::to_double(std::string_view token) {
    Number number;
    number.type = Number::Type::floating;
    const auto [end, error] =
        std::from_chars(token.data(), token.data() + token.size(), number.floating_value);
    const bool out_of_range =
        error == std::errc::result_out_of_range || std::isinf(number.floating_value);
    // Only the large end is a fault: 1e400 stops here, while 1e-400 becomes zero on the next line
    // and -1e-400 becomes -0.0.
    if (out_of_range && too_large(token)) return fault("number out of range");
    if (out_of_range) number.floating_value = token.front() == '-' ? -0.0 : 0.0;
    return number;
}

// The common first half of the integer reads. It accepts a number of whatever type and size; the
// range is left to the caller, which knows the field's width.
Result<Reader::Number> Reader::read_number(std::string_view expected) {
    if (auto entered = enter_value(); !entered) return fail(entered.error());
    const auto kind = peek_kind();
    if (!kind) return fail(kind.error());
    if (*kind != Kind::number) return invalid_type(expected);
    return scan_number();
}

Result<std::uint64_t> Reader::read_u64(std::string_view expected) {
    const auto number = read_number(expected);
    if (!number) return fail(number.error());
    if (number->type == Number::Type::unsigned_integer) return number->unsigned_value;
    // The number is already consumed, so the column in the fault is that of its last character.
    return fault(number_fault_text(*number, expected));
}

Result<std::uint16_t> Reader::read_u16(std::string_view expected) {
    const auto number = read_number(expected);
    if (!number) return fail(number.error());
    // 65535 is the last value accepted; 65536 is reported as an invalid value instead of being cut
    // to 0.
    if (number->type == Number::Type::unsigned_integer && number->unsigned_value <= 0xffff)
        return static_cast<std::uint16_t>(number->unsigned_value);
    return fault(number_fault_text(*number, expected));
}

Result<std::int64_t> Reader::read_i64(std::string_view expected) {
    const auto number = read_number(expected);
    if (!number) return fail(number.error());
    // Negative integers already fit, since scan_number bounds them, so the limit is needed just
    // for unsigned ones: 9223372036854775808 is refused.
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (number->type == Number::Type::negative_integer) return number->negative_value;
    if (number->type == Number::Type::unsigned_integer && number->unsigned_value <= max)
        return static_cast<std::int64_t>(number->unsigned_value);
    return fault(number_fault_text(*number, expected));
}

Result<bool> Reader::read_bool(std::string_view expected) {
    if (auto entered = enter_value(); !entered) return fail(entered.error());
    const auto kind = peek_kind();
    if (!kind) return fail(kind.error());
    if (*kind != Kind::boolean) return invalid_type(expected);
    // The first byte chooses the word and expect_literal then checks all of it, so `tru` is a
    // fault and not true.
    const bool value = text_[index_] == 't';
    if (auto literal = expect_literal(value ? "true" : "false"); !literal)
        return fail(literal.error());
    return value;
}

Result<void> Reader::read_null(std::string_view expected) {
    if (auto entered = enter_value(); !entered) return entered;
    const auto kind = peek_kind();
    if (!kind) return fail(kind.error());
    if (*kind != Kind::null) return invalid_type(expected);
    return expect_literal("null");
}

Result<std::string> Reader::read_string(std::string_view expected) {
    if (auto entered = enter_value(); !entered) return fail(entered.error());
    const auto kind = peek_kind();
    if (!kind) return fail(kind.error());
    if (*kind != Kind::string) return invalid_type(expected);
    const auto text = scan_string();
    if (!text) return fail(text.error());
    // Copied, because the view may point into scratch_, which the next scanned string overwrites.
    return std::string(*text);
}

// The typed reads have entered the value before they come here, so enter_value then does nothing;
// otherwise it takes the pending colon. If the value found is itself malformed, that fault is
// returned in place of the type mismatch.
Failure Reader::invalid_type(std::string_view expected) {
    if (auto entered = enter_value(); !entered) return fail(entered.error());
    const auto kind = peek_kind();
    if (!kind) return fail(kind.error());
    const auto found = describe_next(*kind);
    if (!found) return fail(found.error());
    // A scalar has been read by now, so the position is at its end; an array or object is unread,
    // and the position lies just before its bracket.
    return fault("invalid type: " + *found + ", expected " + std::string(expected));
}

// Scalars are read to name them; arrays and objects are named unread.
Result<std::string> Reader::describe_next(Kind kind) {
    switch (kind) {
        case Kind::array:
            return std::string("sequence");
        case Kind::object:
            return std::string("map");
        case Kind::string: {
            const auto text = scan_string();
            if (!text) return fail(text.error());
            // Quoting builds a new string, so the text no longer depends on scratch_.
            return "string " + quote_for_display(*text);
        }
        case Kind::number: {
            const auto number = scan_number();
            if (!number) return fail(number.error());
            return describe(*number);
        }
        case Kind::boolean: {
            const bool value = text_[index_] == 't';
            if (auto literal = expect_literal(value ? "true" : "false"); !literal)
                return fail(literal.error());
            return std::string(value ? "boolean `true`" : "boolean `false`");
        }
        case Kind::null:
            break;
    }
    if (auto literal = expect_literal("null"); !literal) return fail(literal.error());
    return std::string("null");
}

}  // namespace velorn::json
