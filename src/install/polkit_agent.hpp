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

namespace velorn {

// The agent is the panel's own program started by this name: a link to it,
// beside the panel in the AppImage.
inline constexpr std::string_view kAgentProgram = "velorn-polkit-agent";
inline constexpr std::string_view kAgentFolder = "usr/bin";
// The agent's descriptor for the pipe on which it writes one byte: whether
// it registered with polkit or gave up. Its end without a byte is giving up.
inline constexpr int kAgentReadinessFd = 3;
inline constexpr char kAgentRegistered = 'R';
inline constexpr char kAgentGaveUp = 'G';
// How long pkexec waits for the agent at most, and how long the agent has to
// end once pkexec has.
inline constexpr std::chrono::milliseconds kAgentReadyLimit{2000};
inline constexpr std::chrono::milliseconds kAgentEndLimit{1000};

// Whether a program started as `argv0` (null when argv is empty) is to be
// the agent: its file name is the agent's.
bool called_as_agent(const char* argv0);

// The agent in the AppImage mounted at `appdir` (APPDIR's raw bytes): only
// for an absolute folder in valid UTF-8, as staging takes it.
std::optional<std::filesystem::path> agent_path(const std::optional<std::string>& appdir);

// A running agent: ended with SIGTERM when it goes, killed after
// kAgentEndLimit if it lingers, and reaped either way.
class AgentRun {
  public:
    explicit AgentRun(pid_t pid) : pid_(pid) {}
    AgentRun(AgentRun&& other) noexcept : pid_(other.pid_) { other.pid_ = 0; }
    AgentRun& operator=(AgentRun&&) = delete;
    AgentRun(const AgentRun&) = delete;
    AgentRun& operator=(const AgentRun&) = delete;
    ~AgentRun();

    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = 0;
};

// Starts `program` for this process and waits up to `ready_limit` for it to
// register or give up. Nothing when it cannot be started at all.
std::optional<AgentRun> start_agent(const std::filesystem::path& program,
                                    std::chrono::milliseconds ready_limit);

}  // namespace velorn
