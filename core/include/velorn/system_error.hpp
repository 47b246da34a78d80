// The operating system's description of an error number, as the user sees it:
// "Resource temporarily unavailable (os error 11)".
#pragma once

#include <string>

namespace velorn {

std::string system_error_text(int error_number);

// system_error_text(errno), read at the moment of the call.
std::string last_system_error_text();

}  // namespace velorn
