// What the agent's window shows for a state: plain texts and switches, so
// that the drawing code only lays them out.
#pragma once

#include <string>

#include "agent/agent_state.hpp"
#include "shell/a11y_tree.hpp"

namespace velorn::agent {

inline constexpr const char* window_title = "Velorn: пароль";
inline constexpr const char* confirm_label = "Подтвердить";
inline constexpr const char* cancel_label = "Отмена";
inline constexpr const char* close_label = "Закрыть";
inline constexpr const char* password_label = "Пароль";

struct AgentView {
    std::string heading;
    std::string explanation;  // what is asked and for whom
    std::string request;      // polkit's own words for the action; may be empty
    std::string status;       // a wrong try, the check running, or the helper's note
    bool status_is_error = false;
    bool field_shown = false;    // the password field
    bool field_enabled = false;  // it takes keys: the helper is asking
    bool confirm_shown = false;
    bool confirm_enabled = false;
    std::string dismiss_label;  // the button that cancels or closes
};

AgentView agent_view(const AgentState& state);

// What a screen reader is given of the window: the texts, the password field
// (whose text the tree never holds) and the buttons; the status is spoken
// as it changes.
a11y::Tree agent_tree(const AgentView& view);

}  // namespace velorn::agent
