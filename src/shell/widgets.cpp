#include "shell/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>

#include "shell/accessibility.hpp"
#include "shell/tab_focus.hpp"

namespace velorn {

void vertical_space(const Theme& theme) {
    ImGui::Dummy(ImVec2(0.0f, 12.0f * theme.scale));
}

void label(const std::string& text) {
    ImGui::TextWrapped("%s", text.c_str());
    note_drawn_text(text);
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

void error_label(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 128, 128, 255));
    label(text);
    ImGui::PopStyleColor();
}

bool button(const char* id, const std::string& text, bool enabled, ImVec2 min_size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 text_size = ImGui::CalcTextSize(begin, end, false);
    const ImVec2 size(std::max(min_size.x, text_size.x + 2 * style.FramePadding.x),
                      std::max(min_size.y, text_size.y + 2 * style.FramePadding.y));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(id, size);
    tab_stop();
    const ImRect frame(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const ImVec2 text_min(frame.Min.x + style.FramePadding.x, frame.Min.y + style.FramePadding.y);
    const ImVec2 text_max(frame.Max.x - style.FramePadding.x, frame.Max.y - style.FramePadding.y);
    ImGui::RenderTextClippedEx(ImGui::GetWindowDrawList(), text_min, text_max, begin, end,
                               &text_size, style.ButtonTextAlign, &frame);
    ImGui::EndDisabled();
    return clicked && enabled;
}

}  // namespace velorn
