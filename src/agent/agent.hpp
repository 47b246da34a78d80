// The agent's state and polkit's side together, and the byte that tells the
// panel whether the agent registered: the agent's loop without its window.
#pragma once

#include "agent/agent_state.hpp"
#include "agent/polkit_side.hpp"
#include "install/agent_run.hpp"
#include "velorn/channel.hpp"

namespace velorn::agent {

// The one byte the panel waits for, written once: whether the agent
// registered, or that it gave up when it goes without having said.
class Readiness {
  public:
    // Owns `fd`, the write end the panel reads.
    explicit Readiness(int fd = agent_readiness_fd) : fd_(fd) {}
    ~Readiness() { report(false); }
    Readiness(const Readiness&) = delete;
    Readiness& operator=(const Readiness&) = delete;

    void report(bool registered);

  private:
    int fd_;
};

// Events in, steps out: what polkit's side sends is applied to the state,
// and the step the state asks for is carried out on polkit's side.
class Agent {
  public:
    Agent(PolkitSide& polkit, Receiver<PolkitEvent>& events, Readiness& readiness)
        : polkit_(polkit), events_(events), readiness_(readiness) {}

    AgentState& state() { return state_; }

    // Applies every event queued so far.
    void take_events();
    // The steps that go to polkit's side: starting its helper, answering.
    void carry_out(Step step);

  private:
    void apply(const PolkitEvent& event);

    AgentState state_;
    PolkitSide& polkit_;
    Receiver<PolkitEvent>& events_;
    Readiness& readiness_;
};

}  // namespace velorn::agent
