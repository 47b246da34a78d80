// The one clock of the programs' deadlines, timers and polls: steady, so that
// a change of the wall clock moves none of them.
#pragma once

#include <chrono>

namespace velorn {

using Clock = std::chrono::steady_clock;

}  // namespace velorn
