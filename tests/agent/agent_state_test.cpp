// The agent's rules apart from polkit and the window: which step follows
// what polkit and the user do, how tries run out, and what the window says.
#include "agent/agent_state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "agent/agent_view.hpp"

namespace velorn::agent {
namespace {

using Action = std::function<Step(AgentState&)>;
// A fixed time instead of a real clock, so the time limit can be tested to the millisecond without
// waiting.
const Clock::time_point t0{};

const Action registered_ok = [](AgentState& s) { return registered(s, true); };
const Action request = [](AgentState& s) {
    return request_begun(s, "Authentication is needed to run `/tmp/velorn-install'", "deck");
};
const Action prompt = [](AgentState& s) { return prompt_shown(s, "Password: "); };
// PAM asks again while the password is checked.
const Action code_asked = [](AgentState& s) { return prompt_shown(s, "Verification code: "); };
const Action locked_out = [](AgentState& s) {
    return helper_said(s, "The account is locked due to 3 failed logins.");
};
const Action typed = [](AgentState& s) { return confirm(s, 4, t0); };
const Action right = [](AgentState& s) { return session_completed(s, true); };
const Action wrong = [](AgentState& s) { return session_completed(s, false); };
const Action cancelled = [](AgentState& s) { return cancel(s); };

struct Case {
    const char* name;
    std::vector<Action> actions;
    // One entry for each action, "nothing" included; a missing or extra step makes the vectors
    // differ.
    std::vector<Step> steps;  // what each action asked of polkit's side
    Phase phase;
    Answer answer;
    // The tries left at the end of the road, not the number used.
    int tries_left;
};

TEST(AgentState, StepsAndAnswersOfEachRoad) {
    using enum Step;
    const Case cases[] = {
        {"right password",
         {registered_ok, request, prompt, typed, right},
         {nothing, start_session, nothing, send_password, answer},
         Phase::ended,
         Answer::authorised,
         3},
        {"wrong, then right",
         {registered_ok, request, prompt, typed, wrong, prompt, typed, right},
         {nothing, start_session, nothing, send_password, start_session, nothing, send_password,
          answer},
         Phase::ended,
         Answer::authorised,
         2},
        {"wrong to the end",
         {registered_ok, request, prompt, typed, wrong, prompt, typed, wrong, prompt, typed, wrong},
         {nothing, start_session, nothing, send_password, start_session, nothing, send_password,
          start_session, nothing, send_password, answer},
         Phase::ended,
         Answer::refused,
         0},
        {"cancel while asked",
         {registered_ok, request, prompt, cancelled},
         {nothing, start_session, nothing, answer},
         Phase::ended,
         Answer::dismissed,
         3},
        {"cancel while checked",
         {registered_ok, request, prompt, typed, cancelled},
         {nothing, start_session, nothing, send_password, answer},
         Phase::ended,
         Answer::dismissed,
         3},
        {"cancel before the helper asks",
         {registered_ok, request, cancelled},
         {nothing, start_session, answer},
         Phase::ended,
         Answer::dismissed,
         3},
        {"the helper refuses before asking",
         {registered_ok, request, locked_out, wrong},
         {nothing, start_session, nothing, nothing},
         Phase::refused,
         Answer::none,
         3},
        {"a second question while checking, answered",
         {registered_ok, request, prompt, typed, code_asked, typed, right},
         {nothing, start_session, nothing, send_password, nothing, send_password, answer},
         Phase::ended,
         Answer::authorised,
         3},
        {"a second question, answered wrong",
         {registered_ok, request, prompt, typed, code_asked, typed, wrong},
         {nothing, start_session, nothing, send_password, nothing, send_password, start_session},
         Phase::preparing,
         Answer::none,
         2},
        {"refused before asking, closed",
         {registered_ok, request, wrong, cancelled},
         {nothing, start_session, nothing, answer},
         Phase::ended,
         Answer::refused,
         3},
        {"no window to be had",
         {registered_ok, request, [](AgentState& s) { return abandon(s); }, cancelled},
         {nothing, start_session, answer, nothing},
         Phase::ended,
         Answer::refused,
         3},
        {"polkit withdraws the request",
         {registered_ok, request, prompt, [](AgentState& s) { return request_withdrawn(s); }},
         {nothing, start_session, nothing, answer},
         Phase::ended,
         Answer::none,
         3},
        // A helper that fails after asking, without a password, costs a try
        // too: one that keeps failing ends the request.
        {"helper fails while asking",
         {registered_ok, request, prompt, wrong, prompt, wrong, prompt, wrong},
         {nothing, start_session, nothing, start_session, nothing, start_session, nothing, answer},
         Phase::ended,
         Answer::refused,
         0},
        {"registration refused",
         {[](AgentState& s) { return registered(s, false); }, request, cancelled},
         {nothing, nothing, nothing},
         Phase::ended,
         Answer::none,
         3},
        {"empty, unasked and oversized passwords are not sent",
         {registered_ok, request, typed, prompt, [](AgentState& s) { return confirm(s, 0, t0); },
          [](AgentState& s) { return confirm(s, 257, t0); },
          [](AgentState& s) { return confirm(s, 256, t0); }},
         {nothing, start_session, nothing, nothing, nothing, nothing, send_password},
         Phase::checking,
         Answer::none,
         3},
        {"what comes out of turn changes nothing",
         {registered_ok, request, prompt, request, typed, typed, prompt, right, wrong, cancelled,
          registered_ok},
         {nothing, start_session, nothing, nothing, send_password, nothing, nothing, answer,
          nothing, nothing, nothing},
         Phase::ended,
         Answer::authorised,
         3},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        AgentState state;
        std::vector<Step> steps;
        for (const Action& action : row.actions) steps.push_back(action(state));
        EXPECT_EQ(steps, row.steps);
        EXPECT_EQ(state.phase, row.phase);
        EXPECT_EQ(state.answer, row.answer);
        EXPECT_EQ(state.tries_left, row.tries_left);
    }
}

TEST(AgentState, WindowOnlyWhileARequestIsOpen) {
    const std::pair<Phase, bool> cases[] = {
        {Phase::registering, false}, {Phase::waiting, false}, {Phase::preparing, true},
        {Phase::asking, true},       {Phase::checking, true}, {Phase::refused, true},
        {Phase::ended, false},
    };
    for (const auto& [phase, wanted] : cases) EXPECT_EQ(window_wanted(phase), wanted);
}

TEST(AgentState, GivesUpOnAHelperThatKeepsThePassword) {
    AgentState state;
    for (const Action& action : {registered_ok, request, prompt}) action(state);
    const Clock::time_point sent = t0 + std::chrono::seconds(5);
    EXPECT_EQ(confirm(state, 4, sent), Step::send_password);
    EXPECT_EQ(tick(state, sent + std::chrono::seconds(30) - std::chrono::milliseconds(1)),
              Step::nothing);
    EXPECT_EQ(state.phase, Phase::checking);
    EXPECT_EQ(tick(state, sent + std::chrono::seconds(30)), Step::answer);
    EXPECT_EQ(state.answer, Answer::refused);
}

// The user's name and polkit's texts come from outside: controls and broken
// UTF-8 show as U+FFFD, and each is cut to its bound.
TEST(AgentState, OutsideTextsAreBounded) {
    AgentState state;
    registered(state, true);
    request_begun(state, std::string(1000, 'm') + "\x1b[2J",
                  std::string("de\x1b]0;x\x07") + "ck\xff");
    EXPECT_EQ(state.user, "de\uFFFD]0;x\uFFFDck\uFFFD");
    EXPECT_EQ(state.message, std::string(200, 'm') + "…");
    helper_said(state, std::string(300, 'n'));
    EXPECT_EQ(state.helper_note, std::string(200, 'n') + "…");

    AgentState long_name;
    registered(long_name, true);
    request_begun(long_name, "", std::string(100, 'u'));
    EXPECT_EQ(long_name.user, std::string(64, 'u') + "…");
}

// Whether the field and the confirm button are shown is not stored here; the test works that out
// from the phase.
struct ViewCase {
    const char* name;
    std::vector<Action> actions;
    std::string heading;
    std::string status;
    bool status_is_error;
    bool field_enabled;
    bool confirm_enabled;
    std::string dismiss_label;
};

TEST(AgentView, WhatEachPhaseShows) {
    const ViewCase cases[] = {
        {"helper starting",
         {registered_ok, request},
         "Нужен пароль",
         "",
         false,
         false,
         false,
         "Отмена"},
        {"asked",
         {registered_ok, request, prompt},
         "Нужен пароль",
         "",
         false,
         true,
         true,
         "Отмена"},
        {"checking",
         {registered_ok, request, prompt, typed},
         "Нужен пароль",
         "Проверяем пароль…",
         false,
         false,
         false,
         "Отмена"},
        {"after a wrong try",
         {registered_ok, request, prompt, typed, wrong, prompt},
         "Нужен пароль",
         "Неверный пароль. Осталось попыток: 2.",
         true,
         true,
         true,
         "Отмена"},
        {"after two wrong tries",
         {registered_ok, request, prompt, typed, wrong, prompt, typed, wrong, prompt},
         "Нужен пароль",
         "Неверный пароль. Осталось попыток: 1.",
         true,
         true,
         true,
         "Отмена"},
        {"the helper's notice",
         {registered_ok, request, prompt,
          [](AgentState& s) { return helper_said(s, "Caps Lock is on"); }},
         "Нужен пароль",
         "Caps Lock is on",
         false,
         true,
         true,
         "Отмена"},
        {"refused before asking",
         {registered_ok, request, wrong},
         "Система отказала",
         "",
         false,
         false,
         false,
         "Закрыть"},
        {"a second question, in the helper's words",
         {registered_ok, request, prompt, typed, code_asked},
         "Нужен пароль",
         "Verification code: ",
         false,
         true,
         true,
         "Отмена"},
    };
    for (const ViewCase& row : cases) {
        SCOPED_TRACE(row.name);
        AgentState state;
        for (const Action& action : row.actions) action(state);
        const AgentView view = agent_view(state);
        EXPECT_EQ(view.heading, row.heading);
        EXPECT_EQ(view.status, row.status);
        EXPECT_EQ(view.status_is_error, row.status_is_error);
        EXPECT_EQ(view.field_shown, state.phase != Phase::refused);
        EXPECT_EQ(view.field_enabled, row.field_enabled);
        EXPECT_EQ(view.confirm_shown, state.phase != Phase::refused);
        EXPECT_EQ(view.confirm_enabled, row.confirm_enabled);
        EXPECT_EQ(view.dismiss_label, row.dismiss_label);
    }
}

TEST(AgentView, SaysWhatIsAskedAndForWhom) {
    AgentState state;
    for (const Action& action : {registered_ok, request, prompt}) action(state);
    const AgentView asked = agent_view(state);
    EXPECT_EQ(asked.explanation,
              "Установка службы Velorn требует прав администратора. Введите системный пароль "
              "пользователя deck.");
    EXPECT_EQ(asked.request,
              "Запрос системы: Authentication is needed to run `/tmp/velorn-install'");

    // A refusal before the question says so in polkit's words, bounded,
    // and claims no reason of its own: not a missing password.
    struct Refusal {
        const char* name;
        std::string said;
        std::string shown;
    };
    const Refusal refusals[] = {
        {"a lock-out", "The account is locked due to 3 failed logins.",
         "Ответ системы: The account is locked due to 3 failed logins."},
        {"a helper that is not setuid",
         "Incorrect permissions on /usr/lib/polkit-1/polkit-agent-helper-1 (needs to be setuid "
         "root)",
         "Ответ системы: Incorrect permissions on /usr/lib/polkit-1/polkit-agent-helper-1 (needs "
         "to be setuid root)"},
        {"silence", "", ""},
        {"a flood", std::string(5000, 'x'), "Ответ системы: " + std::string(200, 'x') + "…"},
    };
    for (const Refusal& row : refusals) {
        AgentState refused;
        for (const Action& action : {registered_ok, request}) action(refused);
        if (!row.said.empty()) helper_said(refused, row.said);
        session_completed(refused, false);
        const AgentView view = agent_view(refused);
        EXPECT_EQ(view.request, row.shown) << row.name;
        EXPECT_EQ(view.explanation,
                  "SteamOS отказала в правах администратора для пользователя deck, не спросив "
                  "пароль.")
            << row.name;
    }
    // A second question is bounded as every outside text is.
    AgentState flooded;
    for (const Action& action : {registered_ok, request, prompt, typed}) action(flooded);
    prompt_shown(flooded, std::string(5000, 'q'));
    EXPECT_EQ(agent_view(flooded).status, std::string(200, 'q') + "…");
}

// The reader's tree of the window: the field is a password field whose node
// holds its label alone (the typed text never reaches the view it is made
// from), and a wrong try is a status spoken as it appears.
TEST(AgentView, ScreenReaderTree) {
    AgentState state;
    for (const Action& action : {registered_ok, request, prompt, typed, wrong, prompt})
        action(state);
    const a11y::Tree tree = agent_tree(agent_view(state));
    EXPECT_EQ(tree.title, "Velorn: пароль");
    std::vector<std::pair<a11y::Role, std::string>> read;
    for (const a11y::Node& node : tree.nodes) read.emplace_back(node.role, node.name);
    ASSERT_EQ(read.size(), 7u);
    EXPECT_EQ(read[3], std::make_pair(a11y::Role::password_text, std::string("Пароль")));
    EXPECT_EQ(read[4], std::make_pair(a11y::Role::label,
                                      std::string("Неверный пароль. Осталось попыток: 2.")));
    EXPECT_TRUE(tree.nodes[4].announced);
    EXPECT_EQ(read[5], std::make_pair(a11y::Role::button, std::string("Подтвердить")));
    EXPECT_EQ(read[6], std::make_pair(a11y::Role::button, std::string("Отмена")));
    EXPECT_EQ(tree.nodes[3].control, "##password");
    EXPECT_TRUE(tree.nodes[3].enabled && tree.nodes[5].enabled && tree.nodes[6].enabled);
}

}  // namespace
}  // namespace velorn::agent
