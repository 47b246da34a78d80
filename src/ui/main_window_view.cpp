#include "ui/main_window_view.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/requests.hpp"
#include "ui/shown_text.hpp"

namespace velorn {

std::string status_caption(const std::optional<RuntimeStatus>& status) {
    if (!status) return "Ожидание службы";
    const std::string& phase = status->phase;
    if (phase == "blocked") return "Доступ заблокирован";
    if (phase == "connecting" || phase == "starting_tunnel") return "Подключаемся…";
    if (phase == "recovering") return "Восстанавливаем VPN…";
    if (phase == "connected") return "Защищено";
    if (phase == "authorizing") return "Проверяем доступ…";
    if (phase == "waiting_network") return "Ждём сеть…";
    return "VPN выключен";
}

std::string traffic_text(std::uint64_t bytes) {
    constexpr double kib = 1024.0, mib = kib * 1024.0, gib = mib * 1024.0;
    const double n = static_cast<double>(bytes);
    const char* unit = " КБ";
    double value = n / kib;
    if (bytes >= (std::uint64_t{1} << 30)) {
        value = n / gib;
        unit = " ГБ";
    } else if (bytes >= (std::uint64_t{1} << 20)) {
        value = n / mib;
        unit = " МБ";
    }
    // printf rounds the exact binary value, an exact half to the even digit;
    // the program never changes the C locale, so the separator is a point.
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.1f", value);
    return digits + std::string(unit);
}

bool offers_service_installation(const std::optional<std::string>& error) {
    // Asked every frame of the whole text, which may be 64 KiB of Cyrillic:
    // string::find stops at every lead byte the word shares with it and took
    // twenty times a frame; memmem skips ahead.
    static constexpr std::string_view word = "Служба";
    return error && ::memmem(error->data(), error->size(), word.data(), word.size()) != nullptr;
}

MainWindowView main_window_view(const App& app) {
    MainWindowView view;
    view.caption = status_caption(app.status);
    if (app.status) {
        const RuntimeStatus& status = *app.status;
        view.status_lines = {
            "Доступ: " + std::string(access_display_name(status.access)),
            "Служба: " + shown_text(status.daemon_version),
            "Получено: " + traffic_text(status.rx_bytes) +
                "   Отправлено: " + traffic_text(status.tx_bytes),
        };
    }
    if (app.error) view.error_line = shown_text(*app.error);
    view.picker = picker_view(app);
    const bool connected = app.status && app.status->desired_connected;
    view.main_button_label = connected ? "Отключить" : "Подключить";
    view.main_button_request = connected ? Request::disconnect() : Request::connect();
    view.actions_enabled = !app.busy;
    view.show_service_button = offers_service_installation(app.error);
    if (app.update)
        view.update_button_label = "Скачать обновление " + shown_text(app.update->version);
    if (app.update_message) view.update_line = shown_text(*app.update_message);
    return view;
}

void apply_clicks(App& app, const MainWindowView& view, const Clicks& clicks,
                  const ClickHandlers& handlers) {
    // An unavailable server is listed but never asked for; the row stays
    // clickable so the list behaves the same everywhere.
    if (clicks.clicked_server && *clicks.clicked_server < app.servers.size()) {
        const Server& server = app.servers[*clicks.clicked_server];
        if (server.available) send(app, Request::select(server.id));
    }
    if (clicks.main_action && view.actions_enabled) send(app, view.main_button_request);
    if (clicks.refresh_access && view.actions_enabled) send(app, Request::request_access());
    if (clicks.install_service && view.show_service_button) {
        if (auto message = handlers.install_service())
            app.error = std::move(*message);
        else
            send(app, Request::status());
    }
    if (clicks.download_update && app.update) {
        app.update_message = update_progress_text;
        handlers.start_download(app);
    }
}

}  // namespace velorn
