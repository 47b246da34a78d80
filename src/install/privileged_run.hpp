// The staged installer run with administrator rights through pkexec, and
// what its end means for the user.
#pragma once

#include <optional>
#include <string>

#include "install/process_run.hpp"
#include "install/staging.hpp"
#include "velorn/result.hpp"

namespace velorn {

// Success when the installer succeeded, else the message for the window's
// error line. `run` is the outcome of starting and waiting for pkexec.
Result<void> installer_outcome(const Result<ProcessResult>& run);

// Runs the installer in `staging`, with the panel's own polkit agent from
// the AppImage at `appdir` (APPDIR's raw bytes) beside pkexec when it is
// there, removes the folder whatever happened, and maps the outcome.
Result<void> run_installer(StagingDir staging, const std::optional<std::string>& appdir);

// Staging and the run together, with the given inputs.
Result<void> install_service_with(const StagingInputs& inputs);

}  // namespace velorn
