// What the main window shows and what its clicks do, without a window.
#include "ui/main_window_view.hpp"

#include <gtest/gtest.h>

#include "ui/recording_app.hpp"

namespace velorn {
namespace {

App quiet_app() {
    return make_app(AppDeps{
        .exchange = [](const Request&) -> Result<Response> { return fail("unused"); },
        .start_worker = [](std::function<void()>) { return false; },
    });
}

// Sets just the two fields given and leaves the rest at their defaults; the version is the one the
// status lines are later checked against.
RuntimeStatus status_with_phase(std::string phase) {
    return RuntimeStatus{.daemon_version = "1.4.2", .phase = std::move(phase)};
}

TEST(StatusCaption, FollowsThePhaseExactly) {
    struct Case {
        const char* name;
        // No value means the app has no status at all, which has a caption of its own, unlike a
        // status whose phase is the empty string.
        std::optional<std::string> phase;
        const char* caption;
    } cases[] = {
        {"no status", std::nullopt, "Ожидание службы"},
        {"blocked", "blocked", "Доступ заблокирован"},
        {"connecting", "connecting", "Подключаемся…"},
        {"starting tunnel", "starting_tunnel", "Подключаемся…"},
        {"recovering", "recovering", "Восстанавливаем VPN…"},
        {"connected", "connected", "Защищено"},
        {"authorizing", "authorizing", "Проверяем доступ…"},
        {"waiting network", "waiting_network", "Ждём сеть…"},
        {"unknown phase", "disconnected", "VPN выключен"},
        {"empty phase", "", "VPN выключен"},
        {"other letter case", "Connected", "VPN выключен"},
        {"trailing space", "connected ", "VPN выключен"},
    };
    for (const Case& c : cases) {
        std::optional<RuntimeStatus> status;
        if (c.phase) status = status_with_phase(*c.phase);
        EXPECT_EQ(status_caption(status), c.caption) << c.name;
    }
}

// The unit is chosen from the byte count before rounding: 1048575 is one byte below 1 МБ, so it
// stays in КБ and rounds up to 1024.0. 256 bytes are exactly 0.25 КБ and 768 exactly 0.75, both
// ties, which go to the even digits 0.2 and 0.8. ГБ is the largest unit, so even the highest
// 64-bit count stays in it.
TEST(TrafficText, OneDecimalTiesToEvenWithUnits) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.0 КБ"},
        {256, "0.2 КБ"},
        {768, "0.8 КБ"},
        {1048575, "1024.0 КБ"},
        {1048576, "1.0 МБ"},
        {1572864, "1.5 МБ"},
        {1073741823, "1024.0 МБ"},
        {1073741824, "1.0 ГБ"},
        {18446744073709551615ull, "17179869184.0 ГБ"},
    };
    for (const Case& c : cases) EXPECT_EQ(traffic_text(c.bytes), c.text) << c.bytes;
}

TEST(MainWindowView, WithoutStatus) {
    App app = quiet_app();
    const MainWindowView view = main_window_view(app);
    EXPECT_EQ(view.caption, "Ожидание службы");
    EXPECT_TRUE(view.status_lines.empty());
    EXPECT_FALSE(view.error_line);
    // With no status to name a server, the picker falls back to this id.
    EXPECT_EQ(view.picker.selected_id, "germany");
    EXPECT_EQ(view.main_button_label, "Подключить");
    EXPECT_EQ(view.main_button_request, Request::connect());
    EXPECT_TRUE(view.actions_enabled);
    EXPECT_FALSE(view.show_service_button);
    EXPECT_FALSE(view.update_button_label);
    EXPECT_FALSE(view.update_line);
}

TEST(MainWindowView, WithStatusErrorAndUpdate) {
    App app = quiet_app();
    app.status = status_with_phase("blocked");
    // The wish to be connected decides the main button, not the phase: the phase is "blocked", yet
    // the button offers to disconnect.
    app.status->desired_connected = true;
    app.status->access = AccessState::revoked;
    // 1572864 is 1.5 times 1048576, hence "1.5 МБ" below, while the 256 bytes sent give "0.2 КБ".
    app.status->rx_bytes = 1572864;
    app.status->tx_bytes = 256;
    app.error = "Служба Velorn не установлена или не запущена";
    // Being busy disables the connect and server actions, but the service and update buttons are
    // still offered.
    app.busy = true;
    app.update = Update{.version = "0.2.0"};
    app.update_message = "Проверка обновления: timeout";

    const MainWindowView view = main_window_view(app);
    EXPECT_EQ(view.caption, "Доступ заблокирован");
    // The order is part of the check: access, then daemon version, then traffic.
    const std::vector<std::string> lines = {"Доступ: Revoked", "Служба: 1.4.2",
                                            "Получено: 1.5 МБ   Отправлено: 0.2 КБ"};
    EXPECT_EQ(view.status_lines, lines);
    EXPECT_EQ(view.error_line, app.error);
    EXPECT_EQ(view.main_button_label, "Отключить");
    EXPECT_EQ(view.main_button_request, Request::disconnect());
    EXPECT_FALSE(view.actions_enabled);
    EXPECT_TRUE(view.show_service_button);
    EXPECT_EQ(view.update_button_label, "Скачать обновление 0.2.0");
    EXPECT_EQ(view.update_line, "Проверка обновления: timeout");
}

// The word is looked for anywhere in the error, but only with its capital letter: it counts after
// "Ответ: ", while the lower-case "службы" does not. An empty error and no error at all both hide
// the button.
TEST(MainWindowView, ServiceButtonNeedsTheCapitalisedWord) {
    struct Case {
        const char* error;
        bool shown;
    } cases[] = {
        {"Служба Velorn не установлена или не запущена", true},
        {"Ответ: Служба занята", true},
        {"Ошибка службы", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(offers_service_installation(c.error), c.shown) << c.error;
    EXPECT_FALSE(offers_service_installation(std::nullopt));
}

TEST(Clicks, ActionsGoThroughSendAndAreDroppedWhileBusy) {
    // Each request reaches the exchange at once; its reply waits unapplied,
    // so the app stays busy after the first.
    std::vector<Request> started;
    App app = test::recording_app(started);
    int installs = 0, downloads = 0;
    ClickHandlers handlers{
        .install_service = [&installs]() -> std::optional<std::string> {
            ++installs;
            return std::nullopt;
        },
        .start_download = [&downloads](App&) { ++downloads; },
    };

    MainWindowView view = main_window_view(app);
    apply_clicks(app, view, Clicks{.main_action = true}, handlers);
    EXPECT_TRUE(app.busy);
    EXPECT_EQ(started, std::vector{Request::connect()});

    // While busy the buttons are disabled, but the service and update
    // buttons still work; a successful install asks for status through send,
    // which drops it now.
    app.error = "Служба Velorn не установлена или не запущена";
    app.update = Update{.version = "0.1.9"};
    view = main_window_view(app);
    apply_clicks(app, view, Clicks{.install_service = true, .download_update = true}, handlers);
    EXPECT_EQ(installs, 1);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(app.update_message, "Загружаем и проверяем обновление…");
    EXPECT_EQ(app.error, "Служба Velorn не установлена или не запущена");
    EXPECT_EQ(started, std::vector{Request::connect()}) << "the status request was not dropped";
}

TEST(Clicks, AFailedInstallReplacesTheErrorAndASuccessAsksForStatus) {
    std::vector<Request> sent;
    // Workers run inside the call that starts them, so `sent` is complete as soon as apply_clicks
    // returns.
    App app = test::recording_app(sent);
    app.error = "Служба Velorn не установлена или не запущена";
    ClickHandlers failing{
        .install_service = []() -> std::optional<std::string> {
            return "Установка отменена в системном окне авторизации";
        },
        .start_download = [](App&) {},
    };
    apply_clicks(app, main_window_view(app), Clicks{.install_service = true}, failing);
    EXPECT_EQ(app.error, "Установка отменена в системном окне авторизации");
    EXPECT_TRUE(sent.empty());
    // The new error does not contain "Служба", so the button that was just clicked goes away.
    EXPECT_FALSE(main_window_view(app).show_service_button);

    // Puts the button back before the second click, since the failed install replaced the error
    // that offered it.
    app.error = "Служба Velorn не установлена или не запущена";
    ClickHandlers succeeding{
        .install_service = []() -> std::optional<std::string> { return std::nullopt; },
        .start_download = [](App&) {},
    };
    apply_clicks(app, main_window_view(app), Clicks{.install_service = true}, succeeding);
    // The failed install sent nothing, so this one request can only come from the successful one.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Request::status());
}

}  // namespace
}  // namespace velorn
