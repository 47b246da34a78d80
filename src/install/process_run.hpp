// Running a program to its end while collecting everything it writes.
#pragma once

#include <string>
#include <vector>

#include "velorn/result.hpp"

namespace velorn {

struct ProcessResult {
    int wait_status = 0;  // as waitpid reports it
    std::string out;
    std::string err;
};

// Runs argv[0], looked up through PATH, with the inherited environment and
// working folder, standard input from /dev/null and no other descriptor of
// ours. Both outputs are drained together, so a child that fills one pipe
// while we wait on the other cannot stall. No time limit. Fails with the
// system error text when the program cannot be started.
Result<ProcessResult> run_captured(const std::vector<std::string>& argv);

}  // namespace velorn
