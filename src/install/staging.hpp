// Copying the service's components out of the AppImage into a fresh private
// folder, checking each copy against its source.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "velorn/result.hpp"

namespace velorn {

// Everything staging takes from the process, so that tests can supply it.
struct StagingInputs {
    std::optional<std::string> appdir;  // APPDIR's raw bytes; nothing when unset
    std::optional<std::string> tmpdir;  // TMPDIR's raw bytes; nothing when unset
    pid_t pid = 0;
    std::function<timespec()> wall_clock;
};

// The inputs of the running panel: its environment, pid and real-time clock.
StagingInputs process_staging_inputs();

// A staging folder that is removed with everything in it when its owner goes.
class StagingDir {
  public:
    explicit StagingDir(std::filesystem::path path) : path_(std::move(path)) {}
    ~StagingDir();
    StagingDir(StagingDir&& other) noexcept;
    StagingDir& operator=(StagingDir&&) = delete;
    StagingDir(const StagingDir&) = delete;
    StagingDir& operator=(const StagingDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The staging folder holding all six verified components, or the message
// for the window's error line.
Result<StagingDir> stage_components(const StagingInputs& inputs);

}  // namespace velorn
