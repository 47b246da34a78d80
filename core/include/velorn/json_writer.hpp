// The compact JSON writer the protocol records use, offered to the other
// modules that write small JSON documents (the update manifest's payload).
#pragma once

#include "../../src/json_writer.hpp"
