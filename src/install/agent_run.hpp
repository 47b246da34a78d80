// The panel's own polkit authentication agent around one pkexec run: started
// from the AppImage right before pkexec, ended and reaped right after it.
// Where it cannot start or register, pkexec runs as it always did.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velorn/unique_fd.hpp"

namespace velorn {

// The agent is the panel's own program started by this name: a link to it,
// beside the panel in the AppImage.
inline constexpr std::string_view agent_program = "velorn-polkit-agent";
inline constexpr std::string_view agent_folder = "usr/bin";
// The agent's descriptor for the pipe on which it writes one byte: whether
// it registered with polkit or gave up. Its end without a byte is giving up.
inline constexpr int agent_readiness_fd = 3;
inline constexpr char agent_registered = 'R';
inline constexpr char agent_gave_up = 'G';
// The agent's descriptor for the socket on which the panel, once it has started
// pkexec, writes pkexec's process id in decimal and closes it: the agent
// answers that pkexec's request alone. It registers before pkexec starts, so
// it cannot learn the id any earlier.
inline constexpr int agent_pkexec_fd = 4;
// How long pkexec waits for the agent at most, and how long the agent has to
// end once pkexec has.
inline constexpr std::chrono::milliseconds agent_ready_limit{2000};
inline constexpr std::chrono::milliseconds agent_end_limit{1000};

// Whether a program started as `argv0` (null when argv is empty) is to be
// the agent: its file name is the agent's.
bool called_as_agent(const char* argv0);

// The agent in the AppImage mounted at `appdir` (APPDIR's raw bytes): only
// for an absolute folder in valid UTF-8, as staging takes it.
std::optional<std::filesystem::path> agent_path(const std::optional<std::string>& appdir);

// A running agent: ended with SIGTERM when it goes, killed after
// agent_end_limit if it lingers, and reaped either way.
class AgentRun {
  public:
    AgentRun(pid_t pid, UniqueFd pkexec_socket)
        : pid_(pid), pkexec_socket_(std::move(pkexec_socket)) {}
    AgentRun(AgentRun&& other) noexcept
        : pid_(other.pid_), pkexec_socket_(std::move(other.pkexec_socket_)) {
        other.pid_ = 0;
    }
    AgentRun& operator=(AgentRun&&) = delete;
    AgentRun(const AgentRun&) = delete;
    AgentRun& operator=(const AgentRun&) = delete;
    ~AgentRun();

    pid_t pid() const { return pid_; }

    // Tells the agent which pkexec to answer, once; the socket closes after.
    void tell_pkexec(pid_t pkexec);

  private:
    pid_t pid_ = 0;
    UniqueFd pkexec_socket_;
};

// Starts `program` for this process and waits up to `ready_limit` for it to
// register or give up. Nothing when it cannot be started at all.
std::optional<AgentRun> start_agent(const std::filesystem::path& program,
                                    std::chrono::milliseconds ready_limit);

}  // namespace velorn
