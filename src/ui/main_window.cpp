#include "ui/main_window.hpp"

#include <imgui.h>

#include "shell/widgets.hpp"
#include "ui/server_picker.hpp"

namespace velorn {

Clicks draw_main_window(const App& app, const MainWindowView& view, const Theme& theme,
                        const FlagPictures& flags, std::optional<std::size_t>* focused_row) {
    Clicks clicks;
    heading(product_heading, theme);
    label(about_text);
    vertical_space(theme);

    heading(view.caption, theme);
    for (const std::string& line : view.status_lines) label(line);
    if (view.error_line) error_label(*view.error_line);
    vertical_space(theme);

    clicks.clicked_server = draw_server_picker(app, view.picker, theme, flags, focused_row);
    vertical_space(theme);

    clicks.main_action = button("##main-action", view.main_button_label, view.actions_enabled,
                                ImVec2(180.0f * theme.scale, 44.0f * theme.scale));
    clicks.refresh_access = button("##refresh-access", access_refresh_label, view.actions_enabled);
    if (view.show_service_button)
        clicks.install_service = button("##install-service", service_button_label, true);
    if (view.update_button_label)
        clicks.download_update = button("##download-update", *view.update_button_label, true);
    if (view.update_line) small_label(*view.update_line, theme);

    ImGui::Separator();
    small_label(footer_text, theme);
    return clicks;
}

}  // namespace velorn
