/*
 * Writes a Response as one JSON object without a line end, in the object form that read_response
 * accepts. The append functions nest, from response to status and servers and from server to
 * transport, and each adds its own braces to the same string. An absent optional leaves out its
 * key instead of writing null, which the reader takes the same way.
 */
#include "velorn/json_writer.hpp"
#include "velorn/protocol.hpp"

namespace velorn {
namespace {

using json::append_bool;
using json::append_key;
using json::append_string;

void append_transport(std::string& out, const Transport& transport) {
    out += '{';
    append_key(out, "protocol", true);
    append_string(out, transport.protocol);
    append_key(out, "port", false);
    json::append_u64(out, transport.port);
    // Written even when the list is empty, as [], although the reader would also accept a missing
    // key.
    append_key(out, "capabilities", false);
    out += '[';
    for (std::size_t i = 0; i < transport.capabilities.size(); ++i) {
        if (i > 0) out += ',';
        append_string(out, transport.capabilities[i]);
    }
    out += ']';
    if (transport.sni) {
        append_key(out, "sni", false);
        append_string(out, *transport.sni);
    }
    out += '}';
}

void append_server(std::string& out, const Server& server) {
    out += '{';
    append_key(out, "id", true);
    append_string(out, server.id);
    append_key(out, "name", false);
    append_string(out, server.name);
    append_key(out, "country", false);
    append_string(out, server.country);
    append_key(out, "available", false);
    append_bool(out, server.available);
    append_key(out, "checked", false);
    json::append_i64(out, server.checked);
    append_key(out, "transport", false);
    append_transport(out, server.transport);
    out += '}';
}

void append_status(std::string& out, const RuntimeStatus& status) {
    out += '{';
    append_key(out, "daemon_version", true);
    append_string(out, status.daemon_version);
    append_key(out, "desired_connected", false);
    append_bool(out, status.desired_connected);
    append_key(out, "phase", false);
    append_string(out, status.phase);
    append_key(out, "server_id", false);
    append_string(out, status.server_id);
    append_key(out, "access", false);
    // A value outside the enum is written as "new", the fallback of access_wire_name, so the
    // reader still finds a state it knows.
    append_string(out, access_wire_name(status.access));
    if (status.error) {
        append_key(out, "error", false);
        append_string(out, *status.error);
    }
    append_key(out, "rx_bytes", false);
    json::append_u64(out, status.rx_bytes);
    append_key(out, "tx_bytes", false);
    json::append_u64(out, status.tx_bytes);
    out += '}';
}

}  // namespace

std::string write_response(const Response& response) {
    std::string out = "{";
    // The one key that does not depend on an optional, so it goes first and the keys after it can
    // put their comma in front unconditionally.
    append_key(out, "ok", true);
    append_bool(out, response.ok);
    if (response.error) {
        append_key(out, "error", false);
        append_string(out, *response.error);
    }
    if (response.status) {
        append_key(out, "status", false);
        append_status(out, *response.status);
    }
    // A present but empty list is written as "servers":[] and reads back as an empty list, which
    // stays distinct from no list.
    if (response.servers) {
        append_key(out, "servers", false);
        out += '[';
        for (std::size_t i = 0; i < response.servers->size(); ++i) {
            if (i > 0) out += ',';
            append_server(out, (*response.servers)[i]);
        }
        out += ']';
    }
    out += '}';
    return out;
}

}  // namespace velorn
