/*
 * Converts an Update to and from its JSON object. One table of text fields drives both directions,
 * while the numeric `size` is handled apart. Reading records each known key in a bit mask, which
 * exposes repeated keys at once and absent ones at the end.
 */
#include "update/update_payload.hpp"

#include <array>
#include <optional>

#include "velorn/json_reader.hpp"
#include "velorn/json_writer.hpp"

namespace velorn {

namespace {

struct TextField {
    std::string_view key;
    std::string Update::*member;
};

// A row's position is both its bit number in `seen` and its place in the written object. The masks
// below follow the table's length.
constexpr std::array<TextField, 6> text_fields = {{
    {"version", &Update::version},
    {"architecture", &Update::architecture},
    {"file", &Update::file},
    {"url", &Update::url},
    {"sha256", &Update::sha256},
    {"min_daemon_version", &Update::min_daemon_version},
}};
constexpr std::string_view size_key = "size";
// One bit per text field, then one for `size`.
constexpr unsigned size_bit = 1u << text_fields.size();
// With six text fields size_bit is 64, so this is 127: seven bits set.
constexpr unsigned all_fields = size_bit * 2 - 1;

std::optional<std::size_t> text_field_index(std::string_view key) {
    for (std::size_t i = 0; i < text_fields.size(); ++i) {
        if (text_fields[i].key == key) return i;
    }
    return std::nullopt;
}

// Reads the value of `key` into `update`; false for a repeated key or a value
// of the wrong type. Unknown keys are left for the reader to skip.
bool read_member(json::Reader& reader, std::string_view key, Update& update, unsigned& seen) {
    if (key == size_key) {
        if (seen & size_bit) return false;
        seen |= size_bit;
        auto size = reader.read_u64();
        if (size) update.size = *size;
        return size.ok();
    }
    const auto index = text_field_index(key);
    if (!index) return true;
    // "url" is at index 3, so its bit is 8.
    const unsigned bit = 1u << *index;
    if (seen & bit) return false;
    seen |= bit;
    auto text = reader.read_string();
    if (text) update.*text_fields[*index].member = std::move(*text);
    return text.ok();
}

bool read_update(json::Reader& reader, Update& update) {
    if (!reader.begin_object()) return false;
    unsigned seen = 0;
    while (true) {
        auto key = reader.next_key();
        if (!key) return false;
        // A failed result is a syntax error; a successful but empty one marks the end of the
        // object.
        if (!*key) break;
        if (!read_member(reader, **key, update, seen)) return false;
    }
    // An empty object leaves `seen` at 0 and is refused here, as is one lacking a single key.
    return seen == all_fields && reader.finish().ok();
}

}  // namespace

Result<Update> update_from_payload(std::string_view payload) {
    json::Reader reader(payload);
    Update update;
    // A failed read may leave `update` partly filled; it is dropped and never returned.
    if (!read_update(reader, update)) return fail("Некорректный манифест");
    return update;
}

std::string update_payload_json(const Update& update) {
    std::string out = "{";
    bool first = true;
    for (const auto& field : text_fields) {
        json::append_key(out, field.key, first);
        json::append_string(out, update.*field.member);
        first = false;
        // Places `size` between `url` and `sha256`. This depends on the key's text, so renaming
        // "url" in the table would drop `size` from the output.
        if (field.key == "url") {
            json::append_key(out, size_key, first);
            json::append_u64(out, update.size);
        }
    }
    return out + "}";
}

}  // namespace velorn
