#include "shell/tab_focus.hpp"

#include <algorithm>

namespace velorn {

namespace {

int tab_direction = 0;  // +1 Tab, -1 Shift+Tab, 0 none this frame
std::vector<TabStop> drawing;
std::vector<TabStop> drawn;

void focus(const TabStop& stop) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != stop.id) ImGui::ClearActiveID();
    g.NavWindow = stop.window;
    ImGui::SetNavID(stop.id, stop.layer, stop.focus_scope,
                    ImGui::WindowRectAbsToRel(stop.window, stop.rect));
    ImGui::ScrollToRectEx(stop.window, stop.rect, ImGuiScrollFlags_KeepVisibleEdgeY);
    // Shown as the keyboard's focus, with the pointer's hover out of the way.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = g.NavMousePosDirty = true;
    // A text field takes the keys once reached, as with ImGui's own Tab.
    if (stop.inputable) {
        g.NavNextActivateId = stop.id;
        g.NavNextActivateFlags =
            ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
    }
}

}  // namespace

void begin_tab_focus() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiIO& io = g.IO;
    tab_direction = 0;
    drawing.clear();
    if (!ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), true) || io.KeyCtrl || io.KeyAlt ||
        ImGui::IsActiveIdUsingKey(ImGuiKey_Tab))
        return;
    tab_direction = io.KeyShift ? -1 : +1;
    if (g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing))
        ImGui::NavMoveRequestCancel();
}

void tab_stop() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiLastItemData& item = g.LastItemData;
    if (item.ID == 0) return;
    const ImGuiWindow* window = g.CurrentWindow;
    drawing.push_back(TabStop{
        .id = item.ID,
        .window = g.CurrentWindow,
        .layer = window->DC.NavLayerCurrent,
        .focus_scope = window->DC.NavFocusScopeIdCurrent,
        .rect = item.NavRect,
        .inputable = (item.InFlags & ImGuiItemFlags_Inputable) != 0,
        .disabled = (item.InFlags & ImGuiItemFlags_Disabled) != 0,
    });
}

bool end_tab_focus() {
    drawn.swap(drawing);
    drawing.clear();
    if (tab_direction == 0 || drawn.empty()) return false;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Within the window that has the focus; an open list has none of these,
    // and there Tab does nothing.
    ImGuiWindow* window = g.NavWindow ? g.NavWindow : drawn.front().window;
    std::vector<const TabStop*> ring;
    for (const TabStop& stop : drawn)
        if (stop.window == window && !stop.disabled) ring.push_back(&stop);
    if (ring.empty()) return false;
    const auto at = std::find_if(ring.begin(), ring.end(),
                                 [&g](const TabStop* stop) { return stop->id == g.NavId; });
    const auto count = static_cast<std::ptrdiff_t>(ring.size());
    std::ptrdiff_t next = 0;
    if (at == ring.end())
        next = tab_direction > 0 ? 0 : count - 1;
    else
        next = ((at - ring.begin()) + tab_direction + count) % count;
    focus(*ring[static_cast<std::size_t>(next)]);
    return true;
}

const std::vector<TabStop>& tab_stops() {
    return drawn;
}

}  // namespace velorn
