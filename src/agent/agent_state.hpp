// What the panel's authentication agent is doing, apart from polkit and the
// window: it turns what polkit and the user do into the agent's next step,
// so that every rule of the tries, the texts and their bounds is tested
// without either.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "velorn/clock.hpp"

namespace velorn::agent {

// Tries of one request, as desktop agents give them.
inline constexpr int tries_allowed = 3;
// The most bytes of one password; the field takes no more.
inline constexpr std::size_t password_limit = 256;
// The most characters shown of a user's name and of polkit's texts.
inline constexpr std::size_t name_limit = 64;
inline constexpr std::size_t message_limit = 200;
// How long a password may stay with polkit's helper before the agent gives
// the request up: a helper that never answers must not hold the panel.
inline constexpr std::chrono::seconds check_limit{30};

enum class Phase {
    registering,  // not yet known to polkit
    waiting,      // registered; no request yet
    preparing,    // a request: polkit's helper is starting for the user
    asking,       // the helper asks for the password
    checking,     // the password is with the helper
    refused,      // the helper refused before asking; its words are shown
    ended,        // the request is answered; the window goes
};

// How a request was answered to polkit.
enum class Answer {
    none,        // not yet, or polkit withdrew it itself
    authorised,  // the helper confirmed the password
    dismissed,   // the user cancelled: pkexec ends with 126
    refused,     // no tries left, no password, or a silent helper: 127
};

// What the polkit side must do now.
enum class Step {
    nothing,
    start_session,  // start the helper (again, after a wrong password)
    send_password,  // hand the typed password to the helper
    answer,         // end the helper if it runs, and tell polkit `answer`
};

struct AgentState {
    Phase phase = Phase::registering;
    Answer answer = Answer::none;
    int tries_left = tries_allowed;
    bool wrong_password = false;  // the last try failed
    bool prompt_seen = false;     // the running helper has asked
    bool gave_up = false;         // registration failed: nothing to show
    std::string user;             // whose password, bounded
    std::string message;          // polkit's message for the action, bounded
    std::string helper_note;      // the helper's last error or notice, bounded
    std::string prompt;           // a further question of the helper, bounded
    Clock::time_point checking_since{};
};

// polkit's side.
Step registered(AgentState& state, bool ok);
Step request_begun(AgentState& state, std::string_view message, std::string_view user);
// `text` is the helper's question: the first is the password's, in the
// window's own words; one asked while the password is checked (an expired
// password, a one-time code) is shown in the helper's.
Step prompt_shown(AgentState& state, std::string_view text);
Step helper_said(AgentState& state, std::string_view text);
Step session_completed(AgentState& state, bool authorised);
Step request_withdrawn(AgentState& state);

// The user's side. `password_bytes` is the length of what was typed.
Step confirm(AgentState& state, std::size_t password_bytes, Clock::time_point now);
Step cancel(AgentState& state);
// No window could be shown: the request ends as refused, as without an agent.
Step abandon(AgentState& state);
// Called every frame; gives up on a helper that keeps a password too long.
Step tick(AgentState& state, Clock::time_point now);

// Whether the window is up in this phase.
bool window_wanted(Phase phase);

// An outside text fit to lay out: controls and broken UTF-8 shown as U+FFFD,
// cut to `limit` characters with "…".
std::string bounded(std::string_view text, std::size_t limit);

}  // namespace velorn::agent
