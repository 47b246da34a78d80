// One connection to the simulated service: read a request line, log it,
// answer it (or misbehave as asked), close.
#pragma once

#include <optional>
#include <string_view>

#include "request_log.hpp"
#include "service_state.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn::sim {

// Ways to misbehave, for testing the panel against a broken service.
enum class Fault {
    none,
    hang,       // never answer
    close,      // close without answering
    pieces,     // answer in several small writes with pauses
    non_utf8,   // answer bytes that are not UTF-8
    malformed,  // answer a line that is not JSON
    refuse,     // answer "ok": false without a reason
};

std::optional<Fault> parse_fault(std::string_view name);

struct Service {
    Service(UniqueFd log_file, Fault fault) : log(std::move(log_file)), fault(fault) {}

    ServiceState state;
    RequestLog log;
    const Fault fault;
};

void serve_connection(UniqueFd connection, Service& service);

}  // namespace velorn::sim
