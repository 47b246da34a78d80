/*
 * Derives the window's texts and switches afresh from the agent's state on each call and keeps
 * nothing between calls. A user without a password gets a view of its own; the other phases share
 * the password form.
 */
#include "agent/agent_view.hpp"

namespace velorn::agent {

namespace {

// Called after the failed try was taken off, so of three tries the first failure shows 2; at 0 the
// request has ended and the window with it.
std::string tries_text(int tries_left) {
    return "Неверный пароль. Осталось попыток: " + std::to_string(tries_left) + ".";
}

// The field and the confirm button stay hidden by AgentView's defaults, leaving only the button
// that closes.
AgentView no_password_view(const AgentState& state) {
    AgentView view;
    view.heading = "Пароль не задан";
    view.explanation = "У пользователя " + state.user +
                       " нет пароля, а без него SteamOS не даёт прав администратора. Задайте "
                       "пароль в режиме рабочего стола: откройте Konsole, введите команду passwd "
                       "и следуйте подсказкам. Затем снова установите службу.";
    view.dismiss_label = close_label;
    return view;
}

}  // namespace

AgentView agent_view(const AgentState& state) {
    if (state.phase == Phase::no_password) return no_password_view(state);
    AgentView view;
    view.heading = "Нужен пароль";
    view.explanation =
        "Установка службы Velorn требует прав администратора. Введите системный "
        "пароль пользователя " +
        state.user + ".";
    if (!state.message.empty()) view.request = "Запрос системы: " + state.message;
    view.field_shown = true;
    // In `preparing` and `checking` the field stays in place but takes no keys, since no helper is
    // waiting for a password.
    view.field_enabled = state.phase == Phase::asking;
    view.confirm_shown = true;
    view.confirm_enabled = state.phase == Phase::asking;
    view.dismiss_label = cancel_label;
    // The order matters: `wrong_password` stays set while the next try is checked, and must not
    // hide that the check is running.
    if (state.phase == Phase::checking) {
        view.status = "Проверяем пароль…";
    } else if (state.wrong_password) {
        view.status = tries_text(state.tries_left);
        view.status_is_error = true;
    } else if (!state.helper_note.empty()) {
        view.status = state.helper_note;
    }
    return view;
}

}  // namespace velorn::agent
