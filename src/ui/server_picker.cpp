#include "ui/server_picker.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "shell/tab_focus.hpp"
#include "ui/flag.hpp"

namespace velorn {

namespace {

// Drawn as given, without the label parsing that would end it at "##".
void draw_closed_text(const std::string& text) {
    if (!ImGui::BeginComboPreview()) return;
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::EndComboPreview();
}

}  // namespace

std::optional<std::size_t> draw_server_picker(const App& app, const PickerView& view,
                                              const Theme& theme, const FlagPictures& flags,
                                              std::optional<std::size_t>* focused_row) {
    std::optional<std::size_t> clicked;
    // The closed box's text is drawn by draw_closed_text: given to BeginCombo,
    // a name holding "##" would be cut there.
    if (!ImGui::BeginCombo(picker_label, nullptr, ImGuiComboFlags_CustomPreview)) {
        tab_stop();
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
    begin_flag_layer(ImGui::GetWindowDrawList());
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const auto index = static_cast<std::size_t>(i);
            const Server& server = app.servers[index];
            const PickerRow row = picker_row(server, view.selected_id);
            ImGui::PushID(i);
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // The row's own label is hidden: the flag and the text after it
            // are drawn over the selectable, since the font has no flags.
            if (ImGui::Selectable("##server", row.selected)) clicked = index;
            if (opening && view.current_row == index) ImGui::SetItemDefaultFocus();
            if (focused_row && ImGui::IsItemFocused()) *focused_row = index;
            ImDrawList* draw = ImGui::GetWindowDrawList();
            const float flag_width = draw_flag(draw, at, row.flag, !row.available, theme, flags);
            const ImU32 text_colour =
                ImGui::GetColorU32(row.available ? ImGuiCol_Text : ImGuiCol_TextDisabled);
            draw->AddText(ImVec2(at.x + flag_width, at.y), text_colour, row.label.c_str());
            ImGui::PopID();
        }
    }
    end_flag_layer(ImGui::GetWindowDrawList());
    ImGui::EndCombo();
    draw_closed_text(view.closed_text);
    return clicked;
}

}  // namespace velorn
