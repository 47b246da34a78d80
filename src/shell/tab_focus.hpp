// Tab and Shift+Tab move the keyboard focus through every control in the
// order they are drawn, as in every desktop program. This ImGui's own Tab
// reaches text fields alone, and from a pressed button it starts again at
// the first one; here it moves on from wherever the focus is, which the
// arrow keys and the pads move too.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace velorn {

// One control the focus may rest on, as the last frame drew it.
struct TabStop {
    ImGuiID id = 0;
    ImGuiWindow* window = nullptr;
    ImGuiNavLayer layer = ImGuiNavLayer_Main;
    ImGuiID focus_scope = 0;
    ImRect rect;             // on the screen
    bool inputable = false;  // a text field, which takes the keys when reached
    bool disabled = false;   // passed over, but still where it is drawn
};

// After ImGui::NewFrame: takes this frame's Tab press away from ImGui.
void begin_tab_focus();

// Right after each control the focus may rest on; a disabled one is passed
// over.
void tab_stop();

// After the frame's controls: moves the focus for the frame's Tab press.
// Whether it moved, so that the next frame shows it at once.
bool end_tab_focus();

// The controls of the last finished frame, in drawing order.
const std::vector<TabStop>& tab_stops();

}  // namespace velorn
