// Which polkit requests the agent answers: only the one pkexec the panel
// started, so that no other process of the user can raise the window that
// asks for the password to install the service.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

namespace velorn::agent {

// The action pkexec asks for.
inline constexpr std::string_view pkexec_action = "org.freedesktop.policykit.exec";
// The detail polkitd adds to every request it passes to an agent: the process
// that asked it, found from the asker's bus connection. polkitd sets it over
// whatever the asker sent (and only root may send details at all), so it
// names the asker.
inline constexpr char caller_pid_detail[] = "polkit.caller-pid";

// A process id as decimal text, nothing around it.
std::optional<pid_t> parse_pid(std::string_view text);

// Whether a request for `action_id` whose caller-pid detail is `caller_pid`
// (null when polkitd gave none) came from the panel's pkexec, `pkexec`
// (nothing when the panel did not say which).
bool request_is_ours(std::string_view action_id, const char* caller_pid,
                     std::optional<pid_t> pkexec);

}  // namespace velorn::agent
