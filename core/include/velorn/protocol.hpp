// The control protocol's records: one Request line from the panel, one
// Response line from the service, over one connection each.
//
// The panel writes Request and reads Response; the service does the reverse,
// so both sides are here and share one definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velorn/result.hpp"

namespace velorn {

enum class Action { status, catalog, request_access, select, connect, disconnect };

struct Request {
    Action action = Action::status;
    std::string server_id;  // only for Action::select

    static Request status() { return {Action::status, {}}; }
    static Request catalog() { return {Action::catalog, {}}; }
    static Request request_access() { return {Action::request_access, {}}; }
    static Request select(std::string id) { return {Action::select, std::move(id)}; }
    static Request connect() { return {Action::connect, {}}; }
    static Request disconnect() { return {Action::disconnect, {}}; }

    bool operator==(const Request&) const = default;
};

enum class AccessState { new_, awaiting, active, revoked, deleted };

struct Transport {
    std::string protocol;
    std::uint16_t port = 0;
    std::vector<std::string> capabilities;
    std::optional<std::string> sni;

    bool operator==(const Transport&) const = default;
};

struct Server {
    std::string id;
    std::string name;
    std::string country;
    bool available = false;
    std::int64_t checked = 0;
    Transport transport;

    bool operator==(const Server&) const = default;
};

struct RuntimeStatus {
    std::string daemon_version;
    bool desired_connected = false;
    std::string phase;
    std::string server_id;
    AccessState access = AccessState::new_;
    std::optional<std::string> error;
    std::uint64_t rx_bytes = 0;
    std::uint64_t tx_bytes = 0;

    bool operator==(const RuntimeStatus&) const = default;
};

struct Response {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<RuntimeStatus> status;
    std::optional<std::vector<Server>> servers;

    bool operator==(const Response&) const = default;
};

// What one reply may hold. Within these the worst reply, however it is
// shaped, costs a bounded amount of memory and time to read, while a
// catalogue of 50,000 ordinary servers still fits with room to spare.
struct ReplyLimits {
    std::size_t line_bytes = 16 * 1024 * 1024;  // the reply line, newline included
    std::size_t text_bytes = 64 * 1024;         // any one text, once decoded
    std::size_t servers = 65'536;               // servers in the catalogue
    std::size_t list_texts = 262'144;           // capabilities, over all servers
};
inline constexpr ReplyLimits reply_limits;

// The fault of a reply over any of the limits; nothing of it is used.
inline constexpr const char* reply_too_long_text = "Ответ службы слишком длинный";

// "New", "Awaiting", ... as the window shows them after "Доступ: ".
std::string_view access_display_name(AccessState access);
// "new", "awaiting", ... as they stand on the wire.
std::string_view access_wire_name(AccessState access);
std::string_view action_wire_name(Action action);

// The request's compact JSON text, without the newline that ends the line.
std::string write_request(const Request& request);

// One reply line (its trailing newline may be included). A fault gives the
// reader's text followed by " at line {line} column {column}".
Result<Response> read_response(std::string_view line);

// The service's side of the same exchange.
Result<Request> read_request(std::string_view line);
std::string write_response(const Response& response);

}  // namespace velorn
