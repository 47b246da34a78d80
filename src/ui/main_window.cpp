#include "ui/main_window.hpp"

#include <imgui.h>

#include "ui/server_picker.hpp"

namespace velorn {

namespace {

void vertical_space(const Theme& theme) {
    ImGui::Dummy(ImVec2(0.0f, 12.0f * theme.scale));
}

// Every label wraps at the window's edge: a long failure text or installer
// message must stay readable at the smallest window size.
void label(const std::string& text) {
    ImGui::TextWrapped("%s", text.c_str());
}

void small_label(const std::string& text, const Theme& theme) {
    ImGui::PushFont(theme.small);
    label(text);
    ImGui::PopFont();
}

void heading(const std::string& text, const Theme& theme) {
    ImGui::PushFont(theme.heading);
    label(text);
    ImGui::PopFont();
}

bool button(const char* text, bool enabled, ImVec2 min_size = ImVec2(0, 0)) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(text, min_size);
    ImGui::EndDisabled();
    return clicked && enabled;
}

}  // namespace

Clicks draw_main_window(const App& app, const MainWindowView& view, const Theme& theme) {
    Clicks clicks;
    heading(product_heading, theme);
    label(about_text);
    vertical_space(theme);

    heading(view.caption, theme);
    for (const std::string& line : view.status_lines) label(line);
    if (view.error_line) {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 128, 128, 255));
        label(*view.error_line);
        ImGui::PopStyleColor();
    }
    vertical_space(theme);

    clicks.clicked_server = draw_server_picker(app, view.picker, theme);
    vertical_space(theme);

    // "###" keeps the button's identity when its label flips, so keyboard
    // focus stays on it after connecting.
    const std::string main_label = view.main_button_label + "###main-action";
    clicks.main_action = button(main_label.c_str(), view.actions_enabled,
                                ImVec2(180.0f * theme.scale, 44.0f * theme.scale));
    clicks.refresh_access = button(access_refresh_label, view.actions_enabled);
    if (view.show_service_button) clicks.install_service = button(service_button_label, true);
    if (view.update_button_label) {
        const std::string update_label = *view.update_button_label + "###download-update";
        clicks.download_update = button(update_label.c_str(), true);
    }
    if (view.update_line) small_label(*view.update_line, theme);

    ImGui::Separator();
    small_label(footer_text, theme);
    return clicks;
}

}  // namespace velorn
