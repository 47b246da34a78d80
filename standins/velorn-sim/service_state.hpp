// What the simulated service remembers between connections, and its answer
// to every request. Safe to call from many connection threads at once.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "velorn/clock.hpp"
#include "velorn/protocol.hpp"

namespace velorn::sim {

using velorn::Clock;

class ServiceState {
  public:
    explicit ServiceState(std::function<Clock::time_point()> now = Clock::now);

    Response handle(const Request& request);

  private:
    RuntimeStatus status_at(Clock::time_point now) const;
    // Ends the current walk through the phases, keeping its traffic.
    void settle(Clock::time_point now);
    Response refuse(std::string text) const;
    Response select(const std::string& id, Clock::time_point now);

    std::function<Clock::time_point()> now_;
    std::vector<Server> servers_;
    mutable std::mutex mutex_;
    bool desired_connected_ = false;
    std::string server_id_ = "germany";
    AccessState access_ = AccessState::awaiting;
    Clock::time_point walk_start_;
    std::uint64_t banked_rx_ = 0;
    std::uint64_t banked_tx_ = 0;
};

}  // namespace velorn::sim
