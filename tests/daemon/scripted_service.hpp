// A stand-in service inside the test process: it listens on a socket path,
// reads one request line per connection and answers from a script.
#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "velorn/unique_fd.hpp"

namespace velorn::test {

struct Script {
    std::vector<std::string> pieces;  // the reply, written piece by piece with short pauses
    bool hang = false;                // after the pieces, wait for the client to close
    // When set, every reply waits until the future is ready.
    std::shared_future<void> gate{};
};

class ScriptedService {
  public:
    ScriptedService(const std::filesystem::path& socket_path, Script script);
    ~ScriptedService();
    ScriptedService(const ScriptedService&) = delete;
    ScriptedService& operator=(const ScriptedService&) = delete;

    // Stops taking connections, waits for the ones taken, and gives each
    // request as received (every byte up to and including its newline).
    std::vector<std::string> finish();

  private:
    void accept_loop();
    std::string serve(UniqueFd connection);

    Script script_;
    UniqueFd listener_;
    UniqueFd stop_read_, stop_write_;
    std::thread acceptor_;
    std::vector<std::future<std::string>> connections_;  // each gives its request
    bool finished_ = false;
};

}  // namespace velorn::test
