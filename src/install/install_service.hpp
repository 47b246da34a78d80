// Installing or repairing the service from the AppImage: staging its
// components into a private folder, then the privileged installer run.
#pragma once

#include "velorn/result.hpp"

namespace velorn {

// The whole flow, blocking (it waits for the authorisation dialog). Success
// when the installer succeeded and the service should be asked for its
// status, else the message for the window's error line.
Result<void> install_service();

}  // namespace velorn
