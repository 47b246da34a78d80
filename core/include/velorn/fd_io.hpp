// Waiting on and writing to a descriptor, for files, pipes and sockets alike.
#pragma once

#include <chrono>
#include <string_view>

#include "velorn/clock.hpp"
#include "velorn/result.hpp"

namespace velorn {

// Writes all of `bytes`, retrying short writes and interruptions, or gives
// the system error text. A socket whose peer has gone gives the EPIPE text
// instead of a signal.
Result<void> write_all(int fd, std::string_view bytes);

// Waits through interruptions for `events` on `fd` until `deadline`; whether
// they came.
bool wait_for_events(int fd, short events, Clock::time_point deadline);

}  // namespace velorn
