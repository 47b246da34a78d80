#include "ui/server_picker.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

namespace velorn {

namespace {

// A stable, readable colour per country code, so neighbouring badges differ.
ImU32 badge_colour(const std::string& letters) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : letters) hash = (hash ^ c) * 16777619u;
    const float hue = static_cast<float>(hash % 360) / 360.0f;
    float r, g, b;
    ImGui::ColorConvertHSVtoRGB(hue, 0.55f, 0.55f, r, g, b);
    return ImGui::GetColorU32(ImVec4(r, g, b, 1.0f));
}

// The flag as a small badge of its letters: the font cannot draw the
// regional-indicator pair, and a box or "?" would tell the user nothing.
float draw_badge(ImDrawList* draw, ImVec2 at, const std::string& letters, const Theme& theme) {
    if (letters.empty()) return 0.0f;
    ImFont* font = theme.small;
    const float font_size = font->FontSize;
    const ImVec2 text = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, letters.c_str());
    const float pad = 3.0f * theme.scale;
    const float width =
        std::max(text.x, font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, "WW").x) + 2 * pad;
    const float height = ImGui::GetTextLineHeight();
    draw->AddRectFilled(at, ImVec2(at.x + width, at.y + height), badge_colour(letters),
                        3.0f * theme.scale);
    const ImVec2 text_at(at.x + (width - text.x) / 2, at.y + (height - text.y) / 2);
    draw->AddText(font, font_size, text_at, IM_COL32(255, 255, 255, 255), letters.c_str());
    return width;
}

// Drawn as given, without the label parsing that would end it at "##".
void draw_closed_text(const std::string& text) {
    if (!ImGui::BeginComboPreview()) return;
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndComboPreview();
}

}  // namespace

std::optional<std::size_t> draw_server_picker(const App& app, const PickerView& view,
                                              const Theme& theme) {
    std::optional<std::size_t> clicked;
    // The closed box's text is drawn by draw_closed_text: given to BeginCombo,
    // a name holding "##" would be cut there.
    if (!ImGui::BeginCombo(picker_label, nullptr, ImGuiComboFlags_CustomPreview)) {
        draw_closed_text(view.closed_text);
        return clicked;
    }

    // Only the rows in view are built and drawn, so a catalogue of thousands
    // of servers scrolls as smoothly as one of eight.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(app.servers.size()));
    // The list opens with the keyboard focus on the current server, so that
    // a press right after opening keeps it; its row must be built in the
    // opening frame even where it lies beyond the rows the clipper shows.
    const bool opening = ImGui::IsWindowAppearing();
    if (opening && view.current_row) {
        const int current = static_cast<int>(*view.current_row);
        clipper.ForceDisplayRangeByIndices(current, current + 1);
    }
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto index = static_cast<std::size_t>(i);
            const Server& server = app.servers[index];
            const PickerRow row = picker_row(server, view.selected_id);
            ImGui::PushID(i);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // The row's own label is hidden: the badge and the text after the
            // flag are drawn over the selectable so the flag reads as letters.
            if (ImGui::Selectable("##server", row.selected)) clicked = index;
            if (opening && view.current_row == index) ImGui::SetItemDefaultFocus();
            ImDrawList* draw = ImGui::GetWindowDrawList();
            const float badge_width = draw_badge(draw, at, row.badge, theme);
            const ImU32 text_colour =
                ImGui::GetColorU32(row.available ? ImGuiCol_Text : ImGuiCol_TextDisabled);
            draw->AddText(ImVec2(at.x + badge_width, at.y), text_colour, row.label.c_str());
            ImGui::PopID();
        }
    }
    ImGui::EndCombo();
    draw_closed_text(view.closed_text);
    return clicked;
}

}  // namespace velorn
