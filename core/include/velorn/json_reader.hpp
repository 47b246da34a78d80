// A strict RFC 8259 pull reader over one text held in memory.
//
// The caller walks the document value by value; nothing is built that the
// caller does not ask for. Every failure is a text ending in
// " at line {line} column {column}", where the column is the 1-based column of
// the last byte consumed on that line (0 before any byte of the line), counted
// in bytes.
//
// Strict means: no comments, no NaN or Infinity, no leading zeros, no raw
// control characters inside strings, no lone surrogates in \u escapes, valid
// UTF-8 inside strings. A value that is skipped is held to the grammar alone:
// numbers of any size or precision and strings with lone surrogates pass,
// since nothing of them is kept. Arrays and objects may be nested at most max_depth
// levels; the reader itself never recurses, so a hostile input cannot exhaust
// the stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velorn/result.hpp"

namespace velorn::json {

enum class Kind { null, boolean, number, string, array, object };

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

class Reader {
  public:
    static constexpr std::size_t max_depth = 127;

    explicit Reader(std::string_view text);

    // The kind of the next value, after skipping whitespace; the value itself
    // is not consumed. Faults: "EOF while parsing a value", "expected value".
    Result<Kind> peek_kind();

    // Consumes the '{' of the next value. A value of another kind gives
    // "invalid type: {found}, expected {expected}".
    Result<void> begin_object(std::string_view expected = "a map");
    // The next key of the innermost open object, or nothing once its '}' has
    // been consumed. The text stays valid until the next call on the reader.
    // A value left unread after the previous key is skipped first, so unknown
    // keys need no more than a further call.
    Result<std::optional<std::string_view>> next_key();

    // Consumes the '[' of the next value; see begin_object.
    Result<void> begin_array(std::string_view expected = "a sequence");
    // True when another element of the innermost open array follows; false
    // once its ']' has been consumed.
    Result<bool> next_element();

    // Typed reads of the next value. A value of another kind gives
    // "invalid type: {found}, expected {expected}"; an integer outside the
    // range gives "invalid value: integer `{n}`, expected {expected}".
    Result<std::string> read_string(std::string_view expected = "a string");
    Result<bool> read_bool(std::string_view expected = "a boolean");
    Result<std::uint64_t> read_u64(std::string_view expected = "u64");
    Result<std::uint16_t> read_u16(std::string_view expected = "u16");
    Result<std::int64_t> read_i64(std::string_view expected = "i64");
    Result<void> read_null(std::string_view expected = "unit");

    // Skips the next value whole, however deep (within max_depth), checking
    // its grammar only.
    Result<void> skip_value();

    // Only whitespace may remain; otherwise "trailing characters".
    Result<void> finish();

    // The fault text for a value of the wrong kind: the next value is read
    // (scalars) or peeked (arrays, objects) to name what was found.
    Failure invalid_type(std::string_view expected);

    // message + " at line {line} column {column}" at the current position.
    Failure fault(std::string_view message) const;
    // The same, counting the next unread byte as consumed: for faults that
    // are about that byte.
    Failure fault_at_next(std::string_view message) const;

    Position position() const;
    std::size_t depth() const { return depth_; }

    // How a scanned number was classified; defined where the reader is.
    struct Number;

  private:
    struct Frame {
        bool is_object = false;
        bool first = true;
    };

    std::optional<unsigned char> peek_byte();
    void skip_whitespace();
    Result<void> enter_value();
    Result<void> begin(Kind container, std::string_view expected);
    Result<void> open(bool is_object);
    Result<void> take_colon();
    Result<void> expect_literal(std::string_view rest);
    // With `decode` false the string is only checked against the grammar, and
    // the view returned is empty.
    Result<std::string_view> scan_string(bool decode = true);
    Result<void> scan_escape(bool decode);
    Result<std::uint32_t> scan_hex4();
    Result<void> scan_utf8(unsigned char lead);
    Result<Number> scan_number();
    Result<void> skip_number();
    Result<void> scan_digits();
    Result<Number> to_double(std::string_view token);
    Result<std::string> describe_next(Kind kind);
    Result<Number> read_number(std::string_view expected);
    Result<void> skip_scalar(Kind kind);
    Result<bool> close_or_continue();
    Failure fault_at(std::size_t index, std::string_view message) const;

    std::string_view text_;
    std::size_t index_ = 0;
    std::string scratch_;
    bool value_pending_ = false;
    bool colon_pending_ = false;
    std::size_t depth_ = 0;
    Frame frames_[max_depth + 1];
};

}  // namespace velorn::json
