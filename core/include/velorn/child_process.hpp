// Starting a program and waiting for its end: the one way the panel, its
// polkit agent and the stand-ins start a child.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "velorn/clock.hpp"
#include "velorn/result.hpp"

namespace velorn {

struct ChildSpec {
    std::vector<std::string> argv;  // argv[0] names the program
    bool search_path = false;       // argv[0] is looked up through PATH
    // Descriptors of ours the child gets, as {its number, ours}. A standard
    // stream not named here reads or writes /dev/null; no other descriptor
    // of ours reaches the child, marked close-on-exec or not.
    std::vector<std::pair<int, int>> descriptors;
    // In a session of its own: nothing that ends ours (a closed terminal, a
    // signal to our group) reaches it.
    bool new_session = false;
};

// Starts the child with the inherited environment and working folder, and
// the signals give_child_default_signals gives (signal_policy.hpp). Its
// process id, or the system error text when it could not be started.
Result<pid_t> spawn_child(const ChildSpec& wanted);

// Waits for the child's end through interruptions: its status as waitpid
// reports it, or the system error text.
Result<int> wait_child(pid_t pid);

// Whether the child ends by `deadline`; it is left to wait_child to reap.
// False, too, when its end cannot be watched.
bool ends_by(pid_t pid, Clock::time_point deadline);

}  // namespace velorn
