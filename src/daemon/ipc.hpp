// One exchange over the control socket: connect, write one request line,
// read one reply line, close, parse.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "velorn/protocol.hpp"
#include "velorn/result.hpp"

namespace velorn {

struct IpcOptions {
    std::string socket_path;                            // the service's control socket
    std::chrono::milliseconds receive_limit{70'000};    // for every wait for incoming bytes
    std::size_t reply_limit = reply_limits.line_bytes;  // longest reply line accepted, in bytes
};

inline constexpr const char* service_unreachable_text =
    "Служба Velorn не установлена или не запущена";
inline constexpr const char* unknown_error_text = "Неизвестная ошибка";
inline constexpr const char* invalid_utf8_text = "stream did not contain valid UTF-8";

// Blocks until the exchange ends; for worker threads only. A Response in the
// result always has "ok" true.
Result<Response> ipc(const Request& request, const IpcOptions& options = {});

// What one reply line means to the panel: the Response when "ok" is true,
// else the reply's error text, "Неизвестная ошибка" without one, or the
// reader's fault.
Result<Response> reply_outcome(std::string_view line);

}  // namespace velorn
