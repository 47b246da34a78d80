#include "ui/main_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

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

// ImGui would read "##" in a label as the start of an identifier and hide
// the rest, and a button's text may come from outside (the offered version):
// the button gets a fixed identity of its own and its text is drawn as given.
// The fixed identity also keeps keyboard focus on a button whose text flips.
bool button(const char* id, const std::string& text, bool enabled, ImVec2 min_size = ImVec2(0, 0)) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 text_size = ImGui::CalcTextSize(begin, end, false);
    const ImVec2 size(std::max(min_size.x, text_size.x + 2 * style.FramePadding.x),
                      std::max(min_size.y, text_size.y + 2 * style.FramePadding.y));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(id, size);
    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImVec2 text_min(frame.Min.x + style.FramePadding.x, frame.Min.y + style.FramePadding.y);
    const ImVec2 text_max(frame.Max.x - style.FramePadding.x, frame.Max.y - style.FramePadding.y);
    ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), text_min, text_max, begin, end,
                               &text_size, style.ButtonTextAlign, &frame);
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
