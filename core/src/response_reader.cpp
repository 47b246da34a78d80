#include <array>

#include "record_reader.hpp"
#include "velorn/protocol.hpp"

namespace velorn {
namespace {

using json::Reader;

constexpr std::array<AccessState, 5> access_states{AccessState::new_, AccessState::awaiting,
                                                   AccessState::active, AccessState::revoked,
                                                   AccessState::deleted};

std::optional<AccessState> access_from_wire(std::string_view text) {
    for (const AccessState state : access_states)
        if (access_wire_name(state) == text) return state;
    return std::nullopt;
}

Failure unknown_access(const Reader& reader, std::string_view text) {
    return reader.fault("unknown variant `" + std::string(text) +
                        "`, expected one of `new`, `awaiting`, `active`, `revoked`, `deleted`");
}

// The one-key object form: {"active":null}.
Result<AccessState> read_access_object(Reader& reader) {
    if (auto begun = reader.begin_object(); !begun) return fail(begun.error());
    const auto key = reader.next_key();
    if (!key) return fail(key.error());
    if (!*key) return reader.fault("expected value");
    const auto state = access_from_wire(**key);
    if (!state) return unknown_access(reader, **key);
    if (auto unit = reader.read_null(); !unit) return fail(unit.error());
    const auto end = reader.next_key();
    if (!end) return fail(end.error());
    if (*end) return reader.fault("expected value");
    return *state;
}

Result<AccessState> read_access(Reader& reader) {
    const auto kind = reader.peek_kind();
    if (!kind) return fail(kind.error());
    if (*kind == json::Kind::object) return read_access_object(reader);
    if (*kind != json::Kind::string) return reader.fault_at_next("expected value");
    const auto text = reader.read_string();
    if (!text) return fail(text.error());
    const auto state = access_from_wire(*text);
    if (!state) return unknown_access(reader, *text);
    return *state;
}

Result<std::string> read_text(Reader& reader) {
    return reader.read_string();
}

Result<std::vector<std::string>> read_text_list(Reader& reader) {
    std::vector<std::string> texts;
    if (auto begun = reader.begin_array(); !begun) return fail(begun.error());
    for (;;) {
        const auto more = reader.next_element();
        if (!more) return fail(more.error());
        if (!*more) return texts;
        auto text = reader.read_string();
        if (!text) return fail(text.error());
        texts.push_back(std::move(*text));
    }
}

const std::array<Field<Transport>, 4> transport_fields{{
    {"protocol", [](Reader& r, Transport& t) { return store(t.protocol, r.read_string()); }},
    {"port", [](Reader& r, Transport& t) { return store(t.port, r.read_u16()); }},
    {"capabilities",
     [](Reader& r, Transport& t) { return store(t.capabilities, read_text_list(r)); }, true, true},
    {"sni", [](Reader& r, Transport& t) { return read_optional(r, t.sni, read_text); }, true, true},
}};

Result<Transport> read_transport(Reader& reader) {
    return read_record(reader, "struct Transport", transport_fields);
}

const std::array<Field<Server>, 6> server_fields{{
    {"id", [](Reader& r, Server& s) { return store(s.id, r.read_string()); }},
    {"name", [](Reader& r, Server& s) { return store(s.name, r.read_string()); }},
    {"country", [](Reader& r, Server& s) { return store(s.country, r.read_string()); }},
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
        auto server = read_server(reader);
        if (!server) return fail(server.error());
        servers.push_back(std::move(*server));
    }
}

const std::array<Field<RuntimeStatus>, 8> status_fields{{
    {"daemon_version",
     [](Reader& r, RuntimeStatus& s) { return store(s.daemon_version, r.read_string()); }},
    {"desired_connected",
     [](Reader& r, RuntimeStatus& s) { return store(s.desired_connected, r.read_bool()); }},
    {"phase", [](Reader& r, RuntimeStatus& s) { return store(s.phase, r.read_string()); }},
    {"server_id", [](Reader& r, RuntimeStatus& s) { return store(s.server_id, r.read_string()); }},
    {"access", [](Reader& r, RuntimeStatus& s) { return store(s.access, read_access(r)); }},
    {"error", [](Reader& r, RuntimeStatus& s) { return read_optional(r, s.error, read_text); },
     true},
    {"rx_bytes", [](Reader& r, RuntimeStatus& s) { return store(s.rx_bytes, r.read_u64()); }},
    {"tx_bytes", [](Reader& r, RuntimeStatus& s) { return store(s.tx_bytes, r.read_u64()); }},
}};

Result<RuntimeStatus> read_status(Reader& reader) {
    return read_record(reader, "struct RuntimeStatus", status_fields);
}

const std::array<Field<Response>, 4> response_fields{{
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
    if (auto end = reader.finish(); !end) return fail(end.error());
    return response;
}

}  // namespace velorn
