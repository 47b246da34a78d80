// Installing or repairing the service from the AppImage: staging its
// components into a private folder, then the privileged installer run.
#pragma once

#include <optional>
#include <string>

namespace velorn {

// The whole flow, blocking (it waits for the authorisation dialog). Returns
// the message for the window's error line, or nothing when the installer
// succeeded and the service should be asked for its status.
std::optional<std::string> install_service();

}  // namespace velorn
