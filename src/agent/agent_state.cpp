#include "agent/agent_state.hpp"

#include "ui/shown_text.hpp"

namespace velorn::agent {

namespace {

bool in_request(Phase phase) {
    return phase == Phase::preparing || phase == Phase::asking || phase == Phase::checking ||
           phase == Phase::refused;
}

// The answer is stored before Step::answer is returned, because the caller reads it from the state
// when it carries the step out.
Step end_with(AgentState& state, Answer answer) {
    state.phase = Phase::ended;
    state.answer = answer;
    return Step::answer;
}

}  // namespace

Step registered(AgentState& state, bool ok) {
    if (state.phase != Phase::registering) return Step::nothing;
    state.phase = ok ? Phase::waiting : Phase::ended;
    state.gave_up = !ok;
    return Step::nothing;
}

Step request_begun(AgentState& state, std::string_view message, std::string_view user) {
    if (state.phase != Phase::waiting) return Step::nothing;
    state.phase = Phase::preparing;
    state.message = bounded(message, message_limit);
    state.user = bounded(user, name_limit);
    return Step::start_session;
}

Step prompt_shown(AgentState& state, std::string_view text) {
    if (state.phase == Phase::checking) {
        // The helper took the answer and asks for more: the field takes it.
        state.phase = Phase::asking;
        state.prompt = bounded(text, message_limit);
        return Step::nothing;
    }
    if (state.phase != Phase::preparing) return Step::nothing;
    state.phase = Phase::asking;
    state.prompt_seen = true;
    state.prompt.clear();
    return Step::nothing;
}

Step helper_said(AgentState& state, std::string_view text) {
    if (in_request(state.phase)) state.helper_note = bounded(text, message_limit);
    return Step::nothing;
}

Step session_completed(AgentState& state, bool authorised) {
    if (state.phase != Phase::preparing && state.phase != Phase::asking &&
        state.phase != Phase::checking)
        return Step::nothing;
    if (authorised) return end_with(state, Answer::authorised);
    // Refused before it asked (a locked account, a broken helper): no try
    // is spent, and the window shows what the helper said.
    if (!state.prompt_seen) {
        state.phase = Phase::refused;
        return Step::nothing;
    }
    // Every failure after the helper asked costs a try, so that a helper
    // that keeps failing cannot keep the request going.
    state.prompt_seen = false;
    state.prompt.clear();
    state.wrong_password = state.phase == Phase::checking;
    --state.tries_left;
    if (state.tries_left <= 0) return end_with(state, Answer::refused);
    state.phase = Phase::preparing;
    return Step::start_session;
}

Step request_withdrawn(AgentState& state) {
    if (!in_request(state.phase)) return Step::nothing;
    state.phase = Phase::ended;
    // polkit has dropped the request itself, so no verdict is recorded, yet the step is still
    // `answer` so that a running helper is ended.
    state.answer = Answer::none;
    return Step::answer;
}

Step confirm(AgentState& state, std::size_t password_bytes, Clock::time_point now) {
    if (state.phase != Phase::asking || password_bytes == 0 || password_bytes > password_limit)
        return Step::nothing;
    state.phase = Phase::checking;
    state.helper_note.clear();
    state.prompt.clear();
    state.checking_since = now;
    return Step::send_password;
}

Step cancel(AgentState& state) {
    if (!in_request(state.phase)) return Step::nothing;
    // Closing the refusal is no cancel: the account could not have been
    // authorised, and the panel says to check the password.
    return end_with(state, state.phase == Phase::refused ? Answer::refused : Answer::dismissed);
}

Step abandon(AgentState& state) {
    if (!in_request(state.phase)) return Step::nothing;
    return end_with(state, Answer::refused);
}

Step tick(AgentState& state, Clock::time_point now) {
    if (state.phase != Phase::checking || now - state.checking_since < check_limit)
        return Step::nothing;
    return end_with(state, Answer::refused);
}

bool window_wanted(Phase phase) {
    return in_request(phase);
}

std::string bounded(std::string_view text, std::size_t limit) {
    return shown_text(text, limit);
}

}  // namespace velorn::agent
