// The service's side: one request line from the panel.
#include <array>

#include "json_describe.hpp"
#include "velorn/json_reader.hpp"
#include "velorn/protocol.hpp"

namespace velorn {
namespace {

// read_action tries these in turn, so an action missing here is refused even if it has a wire
// name.
constexpr std::array<Action, 6> actions{Action::status, Action::catalog, Action::request_access,
                                        Action::select, Action::connect, Action::disconnect};

// An empty optional means the key has not been read yet, which is how read_known_key tells a
// duplicate from a first occurrence.
struct RequestKeys {
    std::optional<Action> action;
    std::optional<std::string> server_id;
};

Result<Action> read_action(json::Reader& reader) {
    const auto text = reader.read_string();
    if (!text) return fail(text.error());
    for (const Action action : actions)
        if (action_wire_name(action) == *text) return action;
    return reader.fault("unknown variant " + json::backquoted(*text) +
                        ", expected one of `status`, `catalog`, `request_access`, `select`, "
                        "`connect`, `disconnect`");
}

// Reads the value of one known key; false when the key is not one of ours.
Result<bool> read_known_key(json::Reader& reader, std::string_view key, RequestKeys& keys) {
    const bool is_action = key == "action";
    if (!is_action && key != "server_id") return false;
    if (is_action ? keys.action.has_value() : keys.server_id.has_value())
        return reader.fault("duplicate field `" + std::string(key) + "`");
    if (is_action) {
        auto action = read_action(reader);
        if (!action) return fail(action.error());
        keys.action = *action;
        return true;
    }
    auto id = reader.read_string();
    if (!id) return fail(id.error());
    keys.server_id = std::move(*id);
    return true;
}

// Keys may come in any order, so whether server_id is required is left to read_request, which
// knows the action by then.
Result<RequestKeys> read_keys(json::Reader& reader) {
    RequestKeys keys;
    if (auto begun = reader.begin_object("internally tagged enum Request"); !begun)
        return fail(begun.error());
    for (;;) {
        const auto key = reader.next_key();
        if (!key) return fail(key.error());
        if (!*key) return keys;
        const std::string name(**key);
        // Only a failure ends the loop; false means an unknown key, whose value is left unread for
        // the next next_key to skip.
        if (auto known = read_known_key(reader, name, keys); !known) return fail(known.error());
    }
}

}  // namespace

Result<Request> read_request(std::string_view line) {
    json::Reader reader(line);
    auto keys = read_keys(reader);
    if (!keys) return fail(keys.error());
    if (!keys->action) return reader.fault("missing field `action`");
    // The other actions may carry a server_id too: it is read like any other, then dropped, so
    // {"action":"status","server_id":"a"} gives a request with an empty server_id.
    if (*keys->action == Action::select && !keys->server_id)
        return reader.fault("missing field `server_id`");
    // Runs after the field checks, so a line that lacks a field and also fails here reports the
    // missing field.
    if (auto end = reader.finish(); !end) return fail(end.error());
    Request request{*keys->action, {}};
    if (*keys->action == Action::select) request.server_id = std::move(*keys->server_id);
    return request;
}

}  // namespace velorn
