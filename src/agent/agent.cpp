#include "agent/agent.hpp"

#include <unistd.h>

#include <optional>

namespace velorn::agent {

void Readiness::report(bool registered) {
    if (fd_ < 0) return;
    const char byte = registered ? agent_registered : agent_gave_up;
    [[maybe_unused]] const ssize_t written = ::write(fd_, &byte, 1);
    ::close(fd_);
    fd_ = -1;
}

void Agent::take_events() {
    while (std::optional<PolkitEvent> event = events_.try_receive()) apply(*event);
}

void Agent::carry_out(Step step) {
    if (step == Step::start_session) polkit_.start_session();
    if (step == Step::answer) polkit_.answer(state_.answer);
}

void Agent::apply(const PolkitEvent& event) {
    switch (event.kind) {
        case PolkitEvent::Kind::registered:
            carry_out(registered(state_, event.ok));
            readiness_.report(event.ok);
            break;
        case PolkitEvent::Kind::request:
            carry_out(request_begun(state_, event.text, event.user));
            break;
        case PolkitEvent::Kind::prompt:
            carry_out(prompt_shown(state_, event.text));
            break;
        case PolkitEvent::Kind::note:
            carry_out(helper_said(state_, event.text));
            break;
        case PolkitEvent::Kind::completed:
            carry_out(session_completed(state_, event.ok));
            break;
        case PolkitEvent::Kind::withdrawn:
            carry_out(request_withdrawn(state_));
            break;
    }
}

}  // namespace velorn::agent
