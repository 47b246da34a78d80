// The subcommands of velorn-release. Each returns the process exit status:
// 0 done, 1 failed (the reason is on standard error).
#pragma once

#include <string>

#include "command_line/command_line.hpp"
#include "update/update_settings.hpp"

namespace velorn::release {

using cli::Arguments;

int keygen(const Arguments& arguments);
int sign(const Arguments& arguments);
int verify(const Arguments& arguments);

// The build's update settings, with the origins given by --origin and
// --mirror in their place.
UpdateSettings settings_with_origins(const Arguments& arguments);

// Prints `text` as one line on standard error and gives status 1.
int failed(const std::string& text);

}  // namespace velorn::release
