/*
 * Writes a request as one JSON object without a line end, adding server_id only for select, the
 * one action for which read_request keeps it.
 */
#include "velorn/json_writer.hpp"
#include "velorn/protocol.hpp"

namespace velorn {

std::string write_request(const Request& request) {
    std::string out = "{";
    json::append_key(out, "action", true);
    json::append_string(out, action_wire_name(request.action));
    if (request.action == Action::select) {
        json::append_key(out, "server_id", false);
        json::append_string(out, request.server_id);
    }
    out += '}';
    return out;
}

}  // namespace velorn
