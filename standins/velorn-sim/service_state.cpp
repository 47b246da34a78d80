/*
 * Answers requests from a small state that moves by the clock, with no timer or thread. handle
 * takes the mutex and reads the time once, and the helpers it calls rely on that lock and share
 * that time. Phase and traffic are worked out from the start of the current walk whenever a status
 * is built, on top of totals banked by settle from earlier walks.
 */
#include "service_state.hpp"

#include <algorithm>

#include "catalogue.hpp"

namespace velorn::sim {

namespace {

using std::chrono::milliseconds;

constexpr const char* version = "0.1.8";
constexpr milliseconds connecting_for{1500};
constexpr milliseconds authorizing_for{1500};
constexpr std::uint64_t rx_per_ms = 1375;  // about 11 Mbit/s down
constexpr std::uint64_t tx_per_ms = 160;

// Milliseconds spent in the phase "connected" since the walk began.
std::uint64_t connected_ms(Clock::duration walked) {
    auto in_tunnel = walked - connecting_for - authorizing_for;
    if (in_tunnel <= Clock::duration::zero()) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<milliseconds>(in_tunnel).count());
}

// Each limit belongs to the next phase: 1500 ms is already "authorizing", 3000 ms "connected".
const char* phase_after(Clock::duration walked) {
    if (walked < connecting_for) return "connecting";
    if (walked < connecting_for + authorizing_for) return "authorizing";
    return "connected";
}

}  // namespace

ServiceState::ServiceState(std::function<Clock::time_point()> now)
    : now_(std::move(now)), servers_(make_catalogue()) {}

RuntimeStatus ServiceState::status_at(Clock::time_point now) const {
    RuntimeStatus status;
    status.daemon_version = version;
    status.desired_connected = desired_connected_;
    status.server_id = server_id_;
    status.access = access_;
    status.rx_bytes = banked_rx_;
    status.tx_bytes = banked_tx_;
    if (!desired_connected_) {
        status.phase = "disconnected";
        return status;
    }
    auto walked = now - walk_start_;
    status.phase = phase_after(walked);
    status.rx_bytes += connected_ms(walked) * rx_per_ms;
    status.tx_bytes += connected_ms(walked) * tx_per_ms;
    return status;
}

void ServiceState::settle(Clock::time_point now) {
    // The totals must be read before walk_start_ moves, or the traffic of this walk is lost.
    RuntimeStatus status = status_at(now);
    banked_rx_ = status.rx_bytes;
    banked_tx_ = status.tx_bytes;
    walk_start_ = now;
}

Response ServiceState::refuse(std::string text) const {
    return Response{false, std::move(text), std::nullopt, std::nullopt};
}

Response ServiceState::select(const std::string& id, Clock::time_point now) {
    auto server = std::find_if(servers_.begin(), servers_.end(),
                               [&id](const Server& s) { return s.id == id; });
    if (server == servers_.end()) return refuse("Сервер «" + id + "» не найден");
    if (!server->available) return refuse("Сервер «" + server->name + "» сейчас недоступен");
    // Choosing the current server again leaves the walk and its phase alone.
    if (server_id_ != id && desired_connected_) settle(now);  // a new tunnel walks the phases again
    server_id_ = id;
    return Response{true, std::nullopt, status_at(now), std::nullopt};
}

Response ServiceState::handle(const Request& request) {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    switch (request.action) {
        case Action::select:
            return select(request.server_id, now);
        case Action::connect:
            // A repeated connect must not restart the walk. While disconnected, settle leaves the
            // totals as they are and only sets the start.
            if (!desired_connected_) settle(now);
            desired_connected_ = true;
            break;
        case Action::disconnect:
            // Settled while the flag is still set, since status_at ignores the walk once it is
            // cleared.
            if (desired_connected_) settle(now);
            desired_connected_ = false;
            break;
        case Action::request_access:
            if (access_ == AccessState::new_ || access_ == AccessState::awaiting) {
                // Moves one step along the enumerators, so it depends on their order in
                // AccessState.
                access_ = static_cast<AccessState>(static_cast<int>(access_) + 1);
            }
            break;
        case Action::catalog:
            return Response{true, std::nullopt, status_at(now), servers_};
        case Action::status:
            break;
    }
    return Response{true, std::nullopt, status_at(now), std::nullopt};
}

}  // namespace velorn::sim
