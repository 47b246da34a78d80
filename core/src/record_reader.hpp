// Reading one record of the control protocol from either of its two JSON
// forms: an object with its keys in any order, or an array of its values in
// declaration order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "velorn/json_reader.hpp"

namespace velorn {

// Reader is json::Reader or a type derived from it that carries what the
// field readers need beyond the text, such as a budget.
template <class Record, class Reader = json::Reader>
struct Field {
    std::string_view name;
    Result<void> (*read)(Reader& reader, Record& record);
    // The key may be missing from the object form; the field keeps its default.
    bool may_be_missing = false;
    // The value may also be left off the end of the array form.
    bool may_be_left_out = false;
};

template <class Slot, class Value>
Result<void> store(Slot& slot, Result<Value> value) {
    if (!value) return fail(value.error());
    slot = std::move(*value);
    return {};
}

// null reads as absent; any other value goes to read_present.
template <class Value, class Reader, class ReadPresent>
Result<void> read_optional(Reader& reader, std::optional<Value>& slot, ReadPresent read_present) {
    const auto kind = reader.peek_kind();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::null) {
        slot.reset();
        return reader.read_null();
    }
    return store(slot, read_present(reader));
}

template <class Record, class Reader, std::size_t N>
Result<Record> read_object_form(Reader& reader,
                                const std::array<Field<Record, Reader>, N>& fields) {
    Record record{};
    std::array<bool, N> seen{};
    if (auto begun = reader.begin_object(); !begun) return fail(begun.error());
    for (;;) {
        const auto key = reader.next_key();
        if (!key) return fail(key.error());
        if (!*key) break;
        std::size_t i = 0;
        while (i < N && fields[i].name != **key) ++i;
        if (i == N) continue;  // unknown keys are skipped by the next next_key
        if (seen[i]) return reader.fault("duplicate field `" + std::string(fields[i].name) + "`");
        seen[i] = true;
        if (auto value = fields[i].read(reader, record); !value) return fail(value.error());
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i] && !fields[i].may_be_missing)
            return reader.fault("missing field `" + std::string(fields[i].name) + "`");
    }
    return record;
}

template <class Record, class Reader, std::size_t N>
bool rest_may_be_left_out(const std::array<Field<Record, Reader>, N>& fields, std::size_t from) {
    for (std::size_t i = from; i < N; ++i)
        if (!fields[i].may_be_left_out) return false;
    return true;
}

template <class Record, class Reader, std::size_t N>
Result<Record> read_array_form(Reader& reader, std::string_view expected,
                               const std::array<Field<Record, Reader>, N>& fields) {
    Record record{};
    if (auto begun = reader.begin_array(); !begun) return fail(begun.error());
    for (std::size_t i = 0; i < N; ++i) {
        const auto more = reader.next_element();
        if (!more) return fail(more.error());
        if (*more) {
            if (auto value = fields[i].read(reader, record); !value) return fail(value.error());
            continue;
        }
        if (rest_may_be_left_out(fields, i)) return record;
        return reader.fault("invalid length " + std::to_string(i) + ", expected " +
                            std::string(expected) + " with " + std::to_string(N) + " elements");
    }
    const auto more = reader.next_element();
    if (!more) return fail(more.error());
    if (*more) return reader.fault_at_next("trailing characters");
    return record;
}

// expected names the record in fault texts: "struct Transport".
template <class Record, class Reader, std::size_t N>
Result<Record> read_record(Reader& reader, std::string_view expected,
                           const std::array<Field<Record, Reader>, N>& fields) {
    const auto kind = reader.peek_kind();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::object) return read_object_form(reader, fields);
    if (*kind == json::Kind::array) return read_array_form(reader, expected, fields);
    return reader.invalid_type(expected);
}

}  // namespace velorn
