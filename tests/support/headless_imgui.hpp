// A Dear ImGui context without a window system or renderer, with the panel's
// own font atlas built: for drawing the main window in benchmarks and fuzzing.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>

#include "app/app.hpp"
#include "shell/fonts.hpp"
#include "shell/theme.hpp"
#include "ui/flag.hpp"
#include "ui/flag_view.hpp"
#include "ui/main_window.hpp"
#include "ui/main_window_view.hpp"

namespace velorn::test {

struct HeadlessImGui {
    Theme theme;
    FlagPictures flags;

    HeadlessImGui() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(430, 560);
        io.DeltaTime = 1.0f / 60;
        ImGui::StyleColorsDark();
        theme = load_fonts(1.0f);
        // Without a renderer any id serves: a frame only records which
        // texture the flags come from.
        flags.texture = reinterpret_cast<void*>(std::uintptr_t{1});
        flags.atlas = flag_atlas_for(15.0f);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;
};

// One whole frame of the main window as the shell draws it; with open_list
// the server picker's list is open, as after a click on it.
inline Clicks draw_window_frame(const App& app, const HeadlessImGui& imgui, bool open_list) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    if (open_list && !ImGui::IsPopupOpen("##ComboPopup", ImGuiPopupFlags_AnyPopupId))
        ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID(picker_label)));
    const Clicks clicks = draw_main_window(app, main_window_view(app), imgui.theme, imgui.flags);
    ImGui::End();
    ImGui::Render();
    return clicks;
}

}  // namespace velorn::test
