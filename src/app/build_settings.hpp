// The values compiled into a build: the service's socket and where updates
// come from. The shipped panel and the test/demo panel differ only here.
#pragma once

#include <string>

#include "update/update_settings.hpp"

namespace velorn {

std::string built_in_control_socket();
UpdateSettings built_in_update_settings();

}  // namespace velorn
