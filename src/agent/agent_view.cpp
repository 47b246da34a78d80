#include "agent/agent_view.hpp"

namespace velorn::agent {

namespace {

// Called after the failed try was taken off, so of three tries the first failure shows 2; at 0 the
// request has ended and the window with it.
std::string tries_text(int tries_left) {
    return "Неверный пароль. Осталось попыток: " + std::to_string(tries_left) + ".";
}

// polkit's helper refused before it asked: what it said, in its own words,
// is all that is known of why.
AgentView refused_view(const AgentState& state) {
    AgentView view;
    view.heading = "Система отказала";
    view.explanation = "SteamOS отказала в правах администратора для пользователя " + state.user +
                       ", не спросив пароль.";
    if (!state.helper_note.empty()) view.request = "Ответ системы: " + state.helper_note;
    view.dismiss_label = close_label;
    return view;
}

a11y::Node agent_node(const char* key, a11y::Role role, std::string name) {
    a11y::Node node;
    node.key = key;
    node.role = role;
    node.name = std::move(name);
    return node;
}

}  // namespace

a11y::Tree agent_tree(const AgentView& view) {
    using a11y::Role;
    a11y::Tree tree;
    tree.title = window_title;
    auto& nodes = tree.nodes;
    nodes.push_back(agent_node("heading", Role::heading, view.heading));
    nodes.push_back(agent_node("explanation", Role::label, view.explanation));
    if (!view.request.empty()) nodes.push_back(agent_node("request", Role::label, view.request));
    if (view.field_shown) {
        a11y::Node field = agent_node("password", Role::password_text, password_label);
        field.enabled = view.field_enabled;
        field.control = "##password";
        nodes.push_back(std::move(field));
    }
    if (!view.status.empty()) {
        a11y::Node status = agent_node("status", Role::label, view.status);
        status.announced = true;
        nodes.push_back(std::move(status));
    }
    if (view.confirm_shown) {
        a11y::Node confirm = agent_node("confirm", Role::button, confirm_label);
        confirm.enabled = view.confirm_enabled;
        confirm.control = "##confirm";
        nodes.push_back(std::move(confirm));
    }
    a11y::Node dismiss = agent_node("dismiss", Role::button, view.dismiss_label);
    dismiss.control = "##dismiss";
    nodes.push_back(std::move(dismiss));
    return tree;
}

AgentView agent_view(const AgentState& state) {
    if (state.phase == Phase::refused) return refused_view(state);
    AgentView view;
    view.heading = "Нужен пароль";
    view.explanation =
        "Установка службы Velorn требует прав администратора. Введите системный "
        "пароль пользователя " +
        state.user + ".";
    if (!state.message.empty()) view.request = "Запрос системы: " + state.message;
    view.field_shown = true;
    view.field_enabled = state.phase == Phase::asking;
    view.confirm_shown = true;
    view.confirm_enabled = state.phase == Phase::asking;
    view.dismiss_label = cancel_label;
    if (state.phase == Phase::checking) {
        view.status = "Проверяем пароль…";
    } else if (state.wrong_password) {
        view.status = tries_text(state.tries_left);
        view.status_is_error = true;
    } else if (!state.prompt.empty()) {
        view.status = state.prompt;
    } else if (!state.helper_note.empty()) {
        view.status = state.helper_note;
    }
    return view;
}

}  // namespace velorn::agent
