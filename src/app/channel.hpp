// The channel now lives with the other shared pieces in core; this name stays
// for the polkit agent's side until its includes move there too.
#pragma once

#include "velorn/channel.hpp"
