#include "agent/agent_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "agent/secret.hpp"
#include "shell/tab_focus.hpp"
#include "shell/widgets.hpp"

namespace velorn::agent {

namespace {

// Each block starts with its size, in a header that keeps the block's
// alignment as malloc gives it.
constexpr std::size_t block_header = alignof(std::max_align_t);

void* wiping_alloc(std::size_t size, void*) {
    auto* block = static_cast<unsigned char*>(std::malloc(block_header + size));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + block_header;
}

void wiping_free(void* data, void*) {
    if (!data) return;
    unsigned char* block = static_cast<unsigned char*>(data) - block_header;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    wipe(data, size);
    std::free(block);
}

bool password_input(PasswordField& field, bool enabled, bool& activated) {
    ImGui::BeginDisabled(!enabled);
    if (enabled && field.focus_wanted) {
        ImGui::SetKeyboardFocusHere();
        field.focus_wanted = false;
    }
    ImGui::SetNextItemWidth(-1.0f);
    // No undo records: nothing of the password outlives the field's buffers.
    constexpr ImGuiInputTextFlags flags = ImGuiInputTextFlags_Password |
                                          ImGuiInputTextFlags_NoUndoRedo |
                                          ImGuiInputTextFlags_EnterReturnsTrue;
    const bool entered =
        ImGui::InputText("##password", field.text.data(), field.text.size(), flags);
    tab_stop();
    activated = ImGui::IsItemActivated();
    ImGui::EndDisabled();
    return entered && enabled;
}

}  // namespace

PasswordField::PasswordField() {
    guard_pages(this, sizeof *this);
}

PasswordField::~PasswordField() {
    wipe(text.data(), text.size());
    release_pages(this, sizeof *this);
}

AgentInput draw_agent_window(const AgentView& view, PasswordField& field, const Theme& theme) {
    AgentInput input;
    heading(view.heading, theme);
    label(view.explanation);
    if (!view.request.empty()) small_label(view.request, theme);
    vertical_space(theme);
    if (view.field_shown) {
        label(password_label);
        input.confirm = password_input(field, view.field_enabled, input.field_activated);
    }
    if (!view.status.empty()) {
        if (view.status_is_error)
            error_label(view.status);
        else
            label(view.status);
    }
    vertical_space(theme);
    const ImVec2 size(160.0f * theme.scale, 44.0f * theme.scale);
    if (view.confirm_shown) {
        // `|=` keeps an Enter already reported by the field, and still draws the button in that
        // case.
        input.confirm |= button("##confirm", confirm_label, view.confirm_enabled, size);
        ImGui::SameLine();
    }
    input.cancel = button("##dismiss", view.dismiss_label, true, size);
    // Must directly follow the dismiss button, as it asks about the last item.
    const bool on_dismiss = ImGui::IsItemFocused();
    // Enter and A confirm wherever the focus is, but on the button that
    // cancels, which they press; Escape and B cancel.
    if (ImGui::IsNavInputTest(ImGuiNavInput_Activate, ImGuiInputReadMode_Pressed) && !on_dismiss)
        input.confirm = true;
    if (ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed))
        input.cancel = true;
    return input;
}

void wipe_what_imgui_frees() {
    ImGui::SetAllocatorFunctions(wiping_alloc, wiping_free);
}

// Needs a current ImGui context. The caller must have copied the password out first, as nothing of
// it can be read back from the field afterwards.
void forget_password(PasswordField& field) {
    wipe(field.text.data(), field.text.size());
    field.focus_wanted = true;
    ImGuiContext& context = *ImGui::GetCurrentContext();
    // The field is deactivated first, so that InputText does not carry on editing from the buffers
    // wiped below.
    ImGui::ClearActiveID();
    ImGuiInputTextState& state = context.InputTextState;
    // Wiped by capacity, not by size: after deletions, characters of a longer text can remain
    // beyond the current end.
    wipe(state.TextW.Data, static_cast<std::size_t>(state.TextW.Capacity) * sizeof(ImWchar));
    wipe(state.TextA.Data, static_cast<std::size_t>(state.TextA.Capacity));
    wipe(state.InitialTextA.Data, static_cast<std::size_t>(state.InitialTextA.Capacity));
    wipe(&state.Stb, sizeof state.Stb);
    state.CurLenW = state.CurLenA = 0;
    // Made afresh, not taken up again, when the field next takes the keys.
    state.ID = 0;
    // Typed characters also pass through ImGui's input queue, so its storage is wiped as well.
    ImVector<ImWchar>& typed = ImGui::GetIO().InputQueueCharacters;
    wipe(typed.Data, static_cast<std::size_t>(typed.Capacity) * sizeof(ImWchar));
}

}  // namespace velorn::agent
