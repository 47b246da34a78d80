#include "agent/agent_view.hpp"

namespace velorn::agent {

namespace {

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

}  // namespace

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
