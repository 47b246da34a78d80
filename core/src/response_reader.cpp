/*
 * Parses one reply line into a Response. Tables of field readers drive read_record, which takes a
 * record as an object or as an array, so the order of the entries in a table is also the order of
 * the values in the array form. The nested readers all work on the same Reader, whose counters
 * therefore cover the reply as a whole. A failure at any depth is passed up unchanged and ends the
 * parse.
 */
#include <array>

#include "json_describe.hpp"
#include "record_reader.hpp"
#include "velorn/protocol.hpp"

namespace velorn {
namespace {

// The reader of one reply, with what that reply may still hold. Every limit
// is checked before the item it admits is built, so a reply over a limit
// costs no more than one within it.
class Reader : public json::Reader {
  public:
    using json::Reader::Reader;

    // Both counters only go down and are not reset between records: the capabilities of all
    // servers draw on the same list_texts_left, so a long list in one server leaves less for the
    // next.
    std::size_t servers_left = reply_limits.servers;
    std::size_t list_texts_left = reply_limits.list_texts;
};

Failure too_large() {
    return fail(reply_too_long_text);
}

constexpr std::array<AccessState, 5> access_states{AccessState::new_, AccessState::awaiting,
                                                   AccessState::active, AccessState::revoked,
                                                   AccessState::deleted};

std::optional<AccessState> access_from_wire(std::string_view text) {
    for (const AccessState state : access_states)
        if (access_wire_name(state) == text) return state;
    return std::nullopt;
}

Failure unknown_access(const Reader& reader, std::string_view text) {
    return reader.fault("unknown variant " + json::backquoted(text) +
                        ", expected one of `new`, `awaiting`, `active`, `revoked`, `deleted`");
}

// The limit counts bytes, not characters, of the string that read_string returned, and a text of
// exactly text_bytes passes. A read error is returned as it is, since the size is looked at only
// on success.
Result<std::string> read_text(Reader& reader) {
    auto text = reader.read_string();
    if (text && text->size() > reply_limits.text_bytes) return too_large();
    return text;
}

// The one-key object form: {"active":null}.
Result<AccessState> read_access_object(Reader& reader) {
    if (auto begun = reader.begin_object(); !begun) return fail(begun.error());
    const auto key = reader.next_key();
    if (!key) return fail(key.error());
    // An empty object names no state, so {} is refused.
    if (!*key) return reader.fault("expected value");
    const auto state = access_from_wire(**key);
    if (!state) return unknown_access(reader, **key);
    if (auto unit = reader.read_null(); !unit) return fail(unit.error());
    // This call must report the end of the object; a second key, as in {"active":null,"new":null},
    // is refused even if it is a valid state.
    const auto end = reader.next_key();
    if (!end) return fail(end.error());
    if (*end) return reader.fault("expected value");
    return *state;
}

// Takes "active" as well as {"active":null}. The kind is peeked before anything is consumed, so
// the right reader gets the whole value and other kinds are refused where they start.
Result<AccessState> read_access(Reader& reader) {
    const auto kind = reader.peek_kind();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::object) return read_access_object(reader);
    if (*kind != json::Kind::string) return reader.fault_at_next("expected value");
    const auto text = read_text(reader);
    if (!text) return fail(text.error());
    const auto state = access_from_wire(*text);
    if (!state) return unknown_access(reader, *text);
    return *state;
}

Result<std::vector<std::string>> read_text_list(Reader& reader) {
    std::vector<std::string> texts;
    if (auto begun = reader.begin_array(); !begun) return fail(begun.error());
    for (;;) {
        const auto more = reader.next_element();
        if (!more) return fail(more.error());
        if (!*more) return texts;
        // Checked only once another element is known to follow, so a reply that holds exactly the
        // limit passes and the first text beyond it fails.
        if (reader.list_texts_left == 0) return too_large();
        --reader.list_texts_left;
        auto text = read_text(reader);
        if (!text) return fail(text.error());
        texts.push_back(std::move(*text));
    }
}

// The two flags are may_be_missing and may_be_left_out. Both trailing fields set both, so
// ["tcp",443] is a complete transport with no capabilities and no sni.
const std::array<Field<Transport, Reader>, 4> transport_fields{{
    {"protocol", [](Reader& r, Transport& t) { return store(t.protocol, read_text(r)); }},
    {"port", [](Reader& r, Transport& t) { return store(t.port, r.read_u16()); }},
    {"capabilities",
     [](Reader& r, Transport& t) { return store(t.capabilities, read_text_list(r)); }, true, true},
    {"sni", [](Reader& r, Transport& t) { return read_optional(r, t.sni, read_text); }, true, true},
}};

Result<Transport> read_transport(Reader& reader) {
    return read_record(reader, "struct Transport", transport_fields);
}

// An object may omit checked, but an array may not end before it: transport follows and is
// required, so four values fail with "invalid length 4".
const std::array<Field<Server, Reader>, 6> server_fields{{
    {"id", [](Reader& r, Server& s) { return store(s.id, read_text(r)); }},
    {"name", [](Reader& r, Server& s) { return store(s.name, read_text(r)); }},
    {"country", [](Reader& r, Server& s) { return store(s.country, read_text(r)); }},
    {"available", [](Reader& r, Server& s) { return store(s.available, r.read_bool()); }},
    {"checked", [](Reader& r, Server& s) { return store(s.checked, r.read_i64()); }, true, true},
    {"transport", [](Reader& r, Server& s) { return store(s.transport, read_transport(r)); }},
}};

Result<Server> read_server(Reader& reader) {
    return read_record(reader, "struct Server", server_fields);
}

Result<std::vector<Server>> read_servers(Reader& reader) {
    std::vector<Server> servers;
    if (auto begun = reader.begin_array(); !begun) return fail(begun.error());
    for (;;) {
        const auto more = reader.next_element();
        if (!more) return fail(more.error());
        if (!*more) return servers;
        // Same order as in read_text_list: the count is taken before read_server runs, so a server
        // over the limit is not parsed.
        if (reader.servers_left == 0) return too_large();
        --reader.servers_left;
        auto server = read_server(reader);
        if (!server) return fail(server.error());
        servers.push_back(std::move(*server));
    }
}

// Only the key of error may be missing. The array form needs all eight values, with null standing
// for no error.
const std::array<Field<RuntimeStatus, Reader>, 8> status_fields{{
    {"daemon_version",
     [](Reader& r, RuntimeStatus& s) { return store(s.daemon_version, read_text(r)); }},
    {"desired_connected",
     [](Reader& r, RuntimeStatus& s) { return store(s.desired_connected, r.read_bool()); }},
    {"phase", [](Reader& r, RuntimeStatus& s) { return store(s.phase, read_text(r)); }},
    {"server_id", [](Reader& r, RuntimeStatus& s) { return store(s.server_id, read_text(r)); }},
    {"access", [](Reader& r, RuntimeStatus& s) { return store(s.access, read_access(r)); }},
    {"error", [](Reader& r, RuntimeStatus& s) { return read_optional(r, s.error, read_text); },
     true},
    {"rx_bytes", [](Reader& r, RuntimeStatus& s) { return store(s.rx_bytes, r.read_u64()); }},
    {"tx_bytes", [](Reader& r, RuntimeStatus& s) { return store(s.tx_bytes, r.read_u64()); }},
}};

Result<RuntimeStatus> read_status(Reader& reader) {
    return read_record(reader, "struct RuntimeStatus", status_fields);
}

// The optional fields lack the second flag, so the shortest array form is [true,null,null,null],
// while {"ok":true} is enough as an object.
const std::array<Field<Response, Reader>, 4> response_fields{{
    {"ok", [](Reader& r, Response& s) { return store(s.ok, r.read_bool()); }},
    {"error", [](Reader& r, Response& s) { return read_optional(r, s.error, read_text); }, true},
    {"status", [](Reader& r, Response& s) { return read_optional(r, s.status, read_status); },
     true},
    {"servers", [](Reader& r, Response& s) { return read_optional(r, s.servers, read_servers); },
     true},
}};

}  // namespace

Result<Response> read_response(std::string_view line) {
    Reader reader(line);
    auto response = read_record(reader, "struct Response", response_fields);
    if (!response) return response;
    // A complete record is not yet a valid reply: the rest of the line must satisfy finish as
    // well.
    if (auto end = reader.finish(); !end) return fail(end.error());
    return response;
}

}  // namespace velorn
