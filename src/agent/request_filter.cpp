#include "agent/request_filter.hpp"

#include <charconv>

namespace velorn::agent {

std::optional<pid_t> parse_pid(std::string_view text) {
    pid_t pid = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, pid);
    if (error != std::errc() || stop != end || pid <= 0) return std::nullopt;
    return pid;
}

bool request_is_ours(std::string_view action_id, const char* caller_pid,
                     std::optional<pid_t> pkexec) {
    if (action_id != pkexec_action || caller_pid == nullptr || !pkexec) return false;
    return parse_pid(caller_pid) == pkexec;
}

}  // namespace velorn::agent
