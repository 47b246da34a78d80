// The staged installer run with administrator rights through pkexec, and
// what its end means for the user.
#pragma once

#include <optional>
#include <string>

#include "install/process_run.hpp"
#include "install/staging.hpp"

namespace velorn {

// The message for the window's error line, or nothing when the installer
// succeeded. `run` is the outcome of starting and waiting for pkexec.
std::optional<std::string> installer_outcome(const Result<ProcessResult>& run);

// Runs the installer in `staging`, with the panel's own polkit agent from
// the AppImage at `appdir` (APPDIR's raw bytes) beside pkexec when it is
// there, removes the folder whatever happened, and maps the outcome.
std::optional<std::string> run_installer(StagingDir staging,
                                         const std::optional<std::string>& appdir);

// Staging and the run together, with the given inputs.
std::optional<std::string> install_service_with(const StagingInputs& inputs);

}  // namespace velorn
