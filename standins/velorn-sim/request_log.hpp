// Every request line the simulated service receives, one per line, written
// at once so that a test can read it while the service runs.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "velorn/result.hpp"
#include "velorn/unique_fd.hpp"

namespace velorn::sim {

// Opened for appending; created with mode 0644 when missing.
Result<UniqueFd> open_log_file(const std::string& path);

class RequestLog {
  public:
    // Without a file the log drops every line.
    explicit RequestLog(UniqueFd fd = {}) : fd_(std::move(fd)) {}

    // The line as received, without its newline; one write per line so that
    // lines from concurrent connections never interleave.
    void write(std::string_view line);

  private:
    std::mutex mutex_;
    UniqueFd fd_;
};

}  // namespace velorn::sim
