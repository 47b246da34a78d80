// The listening control socket of the simulated service.
#pragma once

#include <string>

#include "velorn/result.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn::sim {

// Removes a socket file that nobody listens on any more, and listens. The
// folder must exist: the simulator makes none, since whoever starts it may
// be root. A path held by a live service or by something that is not a
// socket is left alone and refused.
Result<UniqueFd> listen_at(const std::string& path);

}  // namespace velorn::sim
