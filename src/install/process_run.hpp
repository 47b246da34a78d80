// Running a program to its end while collecting everything it writes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "velorn/result.hpp"

namespace velorn {

struct ProcessResult {
    int wait_status = 0;  // as waitpid reports it
    // The system error text when waiting for the program failed; its
    // ending is then unknown and wait_status means nothing.
    std::optional<std::string> wait_failure;
    std::string out;  // at most captured_bytes of each stream
    std::string err;
};

// What is kept of each output stream; the rest is read and dropped, so a
// chatty program never blocks on a full pipe and never swells the panel. The
// message shown is at most 500 characters of it.
inline constexpr std::size_t captured_bytes = 1 << 20;

// Runs argv[0], looked up through PATH, with the inherited environment and
// working folder, standard input from /dev/null and no other descriptor of
// ours. Both outputs are drained to their ends together, so a child that fills one pipe
// while we wait on the other cannot stall. No time limit. Fails with the
// system error text when the program cannot be started. `started`, when
// given, learns the program's process id as soon as it runs.
Result<ProcessResult> run_captured(const std::vector<std::string>& argv,
                                   const std::function<void(pid_t)>& started = {});

}  // namespace velorn
