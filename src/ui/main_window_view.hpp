// What the main window shows, computed from App by plain functions so that
// every text, visibility and enabled state is checked without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "ui/server_picker_view.hpp"
#include "velorn/version.hpp"

namespace velorn {

inline constexpr const char* product_heading = "Velorn";
inline constexpr const char* about_text = "Личный VPN-клиент написан «Тарвином» для СВОих.";
inline constexpr const char* access_refresh_label = "Обновить статус доступа";
inline constexpr const char* service_button_label = "Установить/восстановить службу";
inline constexpr const char* update_progress_text = "Загружаем и проверяем обновление…";
inline constexpr const char* footer_text =
    "Версия " VELORN_VERSION " · Desktop Mode · Game Mode доступен через Decky";

struct MainWindowView {
    std::string caption;
    std::vector<std::string> status_lines;  // access, service, traffic; empty without a status
    std::optional<std::string> error_line;  // drawn in light red
    PickerView picker;
    std::string main_button_label;
    Request main_button_request;
    bool actions_enabled = false;  // the main button and the access refresh button
    bool show_service_button = false;
    std::optional<std::string> update_button_label;
    std::optional<std::string> update_line;  // small type
};

MainWindowView main_window_view(const App& app);

std::string status_caption(const std::optional<RuntimeStatus>& status);
// "1.5 МБ": one decimal, ties to even, a point as separator.
std::string traffic_text(std::uint64_t bytes);
bool offers_service_installation(const std::optional<std::string>& error);

// What the user clicked in one frame.
struct Clicks {
    bool main_action = false;
    bool refresh_access = false;
    bool install_service = false;
    bool download_update = false;
    std::optional<std::size_t> clicked_server;  // index into App::servers
};

// The effects a click has beyond App itself.
struct ClickHandlers {
    // Blocks while the installer runs; a message for the error line, or
    // nothing when the service was installed.
    std::function<std::optional<std::string>()> install_service;
    std::function<void(App&)> start_download;
};

void apply_clicks(App& app, const MainWindowView& view, const Clicks& clicks,
                  const ClickHandlers& handlers);

}  // namespace velorn
