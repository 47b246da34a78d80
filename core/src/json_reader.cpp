/*
 * Pull parser over JSON text held in a string view: the caller asks for the next key or element,
 * then reads its value or moves on. index_ is the cursor, and a stack of frames records the kind
 * of each open container and whether its first entry is still to come. colon_pending_ and
 * value_pending_ hand over what next_key and next_element left undone, so a value has to be
 * entered through enter_value or skip_value before its bytes are consumed.
 */
#include "velorn/json_reader.hpp"

#include <algorithm>

#include "json_number.hpp"

namespace velorn::json {
namespace {

bool is_whitespace(unsigned char byte) {
    return byte == ' ' || byte == '\n' || byte == '\t' || byte == '\r';
}

bool is_digit(unsigned char byte) {
    return byte >= '0' && byte <= '9';
}

}  // namespace

Reader::Reader(std::string_view text) : text_(text) {}

// Counts from the start of the text on each call. The column is the number of bytes, not
// characters, between the last newline and index_.
Position Reader::position() const {
    Position position;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < index_; ++i) {
        if (text_[i] != '\n') continue;
        ++position.line;
        line_start = i + 1;
    }
    position.column = index_ - line_start;
    return position;
}

Failure Reader::fault_at(std::size_t index, std::string_view message) const {
    // A temporary reader does the counting, so the cursor of this one stays where it is.
    Reader at(text_);
    at.index_ = index;
    const Position position = at.position();
    return fail(std::string(message) + " at line " + std::to_string(position.line) + " column " +
                std::to_string(position.column));
}

Failure Reader::fault(std::string_view message) const {
    return fault_at(index_, message);
}

// Names the offending byte by its one-based column: with index_ 4 on the first line, column 5. The
// clamp keeps the position inside the text when index_ is already at its end.
Failure Reader::fault_at_next(std::string_view message) const {
    return fault_at(std::min(index_ + 1, text_.size()), message);
}

void Reader::skip_whitespace() {
    while (index_ < text_.size() && is_whitespace(static_cast<unsigned char>(text_[index_])))
        ++index_;
}

std::optional<unsigned char> Reader::peek_byte() {
    skip_whitespace();
    if (index_ == text_.size()) return std::nullopt;
    return static_cast<unsigned char>(text_[index_]);
}

Result<void> Reader::take_colon() {
    const auto byte = peek_byte();
    if (!byte) return fault("EOF while parsing an object");
    if (*byte != ':') return fault_at_next("expected `:`");
    ++index_;
    colon_pending_ = false;
    return {};
}

// Commits to reading the value: once value_pending_ is clear, the following next_key or
// next_element no longer skips it. A second call does nothing, as both flags are clear by then.
Result<void> Reader::enter_value() {
    if (colon_pending_) {
        if (auto colon = take_colon(); !colon) return colon;
    }
    value_pending_ = false;
    return {};
}

// Judges by the first byte alone, so `txyz` is a boolean until expect_literal refuses it. A
// pending colon is consumed but value_pending_ stays set, so a value that was only peeked at is
// still skipped later.
Result<Kind> Reader::peek_kind() {
    if (colon_pending_) {
        if (auto colon = take_colon(); !colon) return fail(colon.error());
    }
    const auto byte = peek_byte();
    if (!byte) return fault("EOF while parsing a value");
    switch (*byte) {
        case 'n':
            return Kind::null;
        case 't':
        case 'f':
            return Kind::boolean;
        case '"':
            return Kind::string;
        case '[':
            return Kind::array;
        case '{':
            return Kind::object;
        default:
            break;
    }
    if (*byte == '-' || is_digit(*byte)) return Kind::number;
    return fault_at_next("expected value");
}

Result<void> Reader::open(bool is_object) {
    if (depth_ >= max_depth) return fault_at_next("recursion limit exceeded");
    ++index_;
    frames_[depth_++] = Frame{is_object, true};
    return {};
}

Result<void> Reader::begin_object(std::string_view expected) {
    return begin(Kind::object, expected);
}

Result<void> Reader::begin_array(std::string_view expected) {
    return begin(Kind::array, expected);
}

Result<void> Reader::begin(Kind container, std::string_view expected) {
    if (auto entered = enter_value(); !entered) return entered;
    const auto kind = peek_kind();
    if (!kind) return fail(kind.error());
    if (*kind != container) return invalid_type(expected);
    return open(container == Kind::object);
}

// After the previous member or element: the closing bracket (false), or the
// separating comma followed by the start of the next one (true).
Result<bool> Reader::close_or_continue() {
    Frame& frame = frames_[depth_ - 1];
    const char close = frame.is_object ? '}' : ']';
    const auto byte = peek_byte();
    if (!byte)
        return fault(frame.is_object ? "EOF while parsing an object" : "EOF while parsing a list");
    if (*byte == close) {
        ++index_;
        --depth_;
        return false;
    }
    // In `[1,2]` the first call finds 1 and needs no comma; the second must find one and moves on
    // to 2. `[1,]` fails at the check for the closing bracket.
    if (!frame.first) {
        if (*byte != ',')
            return fault_at_next(frame.is_object ? "expected `,` or `}`" : "expected `,` or `]`");
        ++index_;
        const auto next = peek_byte();
        if (!next) return fault("EOF while parsing a value");
        if (*next == close) return fault_at_next("trailing comma");
    }
    frame.first = false;
    return true;
}

// An unread value of the previous key is skipped first, so a caller ignores a member by asking for
// the next key. A key with escapes is a view of scratch_ and holds only until another string is
// scanned, even a skipped one.
Result<std::optional<std::string_view>> Reader::next_key() {
    if (depth_ == 0 || !frames_[depth_ - 1].is_object) return fault("no object is open");
    if (value_pending_) {
        if (auto skipped = skip_value(); !skipped) return fail(skipped.error());
    }
    const auto more = close_or_continue();
    if (!more) return fail(more.error());
    if (!*more) return std::optional<std::string_view>();
    if (text_[index_] != '"') return fault_at_next("key must be a string");
    const auto key = scan_string();
    if (!key) return fail(key.error());
    skip_whitespace();
    colon_pending_ = true;
    value_pending_ = true;
    return std::optional<std::string_view>(*key);
}

Result<bool> Reader::next_element() {
    if (depth_ == 0 || frames_[depth_ - 1].is_object) return fault("no array is open");
    if (value_pending_) {
        if (auto skipped = skip_value(); !skipped) return fail(skipped.error());
    }
    const auto more = close_or_continue();
    if (more && *more) value_pending_ = true;
    return more;
}

// Walks nested values in a loop, without recursion; base is the depth at which the skipped value
// ends. For `[1,[2]]` depth_ rises to base + 1, then base + 2, and the two closing brackets bring
// it back to base.
Result<void> Reader::skip_value() {
    const std::size_t base = depth_;
    do {
        const auto kind = peek_kind();
        if (!kind) return fail(kind.error());
        value_pending_ = false;
        const bool container = *kind == Kind::object || *kind == Kind::array;
        auto step = container ? open(*kind == Kind::object) : skip_scalar(*kind);
        if (!step) return step;
        // Walk to the next value still inside this one, closing what ends.
        while (depth_ > base) {
            const bool in_object = frames_[depth_ - 1].is_object;
            const auto more = close_or_continue();
            if (!more) return fail(more.error());
            // The container that just ended may be the last entry of its parent, so the parent is
            // examined before another value is expected.
            if (!*more) continue;
            if (!in_object) break;
            if (text_[index_] != '"') return fault_at_next("key must be a string");
            if (auto key = scan_string(false); !key) return fail(key.error());
            // The peek_kind at the top of the outer loop takes this colon.
            colon_pending_ = true;
            break;
        }
    } while (depth_ > base);
    value_pending_ = false;
    return {};
}

Result<void> Reader::skip_scalar(Kind kind) {
    switch (kind) {
        case Kind::string: {
            const auto text = scan_string(false);
            if (!text) return fail(text.error());
            return {};
        }
        case Kind::number:
            return skip_number();
        case Kind::boolean:
            return expect_literal(text_[index_] == 't' ? "true" : "false");
        default:
            return expect_literal("null");
    }
}

// Looks no further than the word: in `nullx` the x is left to the call that reads on, such as
// close_or_continue or finish.
Result<void> Reader::expect_literal(std::string_view word) {
    for (const char expected : word) {
        if (index_ == text_.size()) return fault("EOF while parsing a value");
        if (text_[index_] != expected) return fault_at_next("expected ident");
        ++index_;
    }
    return {};
}

Result<void> Reader::finish() {
    if (peek_byte()) return fault_at_next("trailing characters");
    return {};
}

}  // namespace velorn::json
