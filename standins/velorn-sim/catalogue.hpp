// The servers the simulated service offers.
#pragma once

#include <vector>

#include "velorn/protocol.hpp"

namespace velorn::sim {

std::vector<Server> make_catalogue();

}  // namespace velorn::sim
