// Compact JSON output appended to a string: the form both sides of the
// control socket write, so that every message fits on one line, and the form
// of the update manifest's signed payload.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velorn::json {

// A JSON string: quotation mark and backslash escaped, control characters as
// \b \t \n \f \r or \u00xx, everything else as its own bytes.
void append_string(std::string& out, std::string_view text);

// `"key":` with the comma that separates it from a previous member.
void append_key(std::string& out, std::string_view key, bool first);

void append_u64(std::string& out, std::uint64_t value);
void append_i64(std::string& out, std::int64_t value);
void append_bool(std::string& out, bool value);

}  // namespace velorn::json
