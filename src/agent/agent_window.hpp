// Draws the agent's window from its view and reports what the user did.
#pragma once

#include <array>

#include "agent/agent_state.hpp"
#include "agent/agent_view.hpp"
#include "agent/secret.hpp"
#include "shell/theme.hpp"

namespace velorn::agent {

// The field's own buffer, on a page of its own kept as a Secret's is; the
// password is wiped from it, and from Dear ImGui's copies of it, by
// forget_password.
struct alignas(secret_page) PasswordField {
    std::array<char, password_limit + 1> text{};
    bool focus_wanted = true;  // give the field the keys in the next frame
    PasswordField();
    PasswordField(const PasswordField&) = delete;
    PasswordField& operator=(const PasswordField&) = delete;
    ~PasswordField();
};

struct AgentInput {
    bool confirm = false;          // the button, Enter or the pad's A
    bool cancel = false;           // the button, Escape or the pad's B
    bool field_activated = false;  // the field has just taken the keys
};

AgentInput draw_agent_window(const AgentView& view, PasswordField& field, const Theme& theme);

// Wipes the typed text from the field and from everything Dear ImGui keeps
// of it: its edit buffers, its undo records and the queue of typed keys.
void forget_password(PasswordField& field);

// Makes Dear ImGui wipe every block it frees, before its context exists: a
// window closed or a stop signal ends the agent by destroying the context,
// and the copies of the password in its buffers go with it, wiped.
void wipe_what_imgui_frees();

}  // namespace velorn::agent
