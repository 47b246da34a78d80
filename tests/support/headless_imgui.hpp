// A Dear ImGui context without a window system or renderer, with the panel's
// own font atlas built: for drawing the main window in benchmarks and fuzzing.
#pragma once

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <cstdint>

#include "app/app.hpp"
#include "ui/flag_view.hpp"
#include "ui/main_window.hpp"
#include "ui/main_window_view.hpp"
#include "ui/theme.hpp"

extern "C" const char velorn_font[], velorn_font_end[];

namespace velorn::test {

struct HeadlessImGui {
    Theme theme;

    HeadlessImGui() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = ImVec2(430, 560);
        io.DeltaTime = 1.0f / 60;
        ImGui::StyleColorsDark();
        // The window's ranges: Latin, Cyrillic, punctuation, arrows, U+FFFD.
        static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0400, 0x04FF, 0x2000, 0x206F,
                                         0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0};
        io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();  // as the window
        io.Fonts->FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        void* data = const_cast<char*>(velorn_font);
        const int size = static_cast<int>(velorn_font_end - velorn_font);
        theme.body = io.Fonts->AddFontFromMemoryTTF(data, size, 15.0f, &config, ranges);
        theme.heading = io.Fonts->AddFontFromMemoryTTF(data, size, 22.0f, &config, ranges);
        theme.small = io.Fonts->AddFontFromMemoryTTF(data, size, 12.5f, &config, ranges);
        // Without a renderer any id serves: a frame only records which
        // texture the flags come from.
        theme.flags = reinterpret_cast<void*>(std::uintptr_t{1});
        theme.flag_atlas = flag_atlas_for(15.0f);
        unsigned char* pixels;
        int width, height;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;
};

// One whole frame of the main window as the shell draws it; with open_list
// the server picker's list is open, as after a click on it.
inline Clicks draw_window_frame(const App& app, const Theme& theme, bool open_list) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    if (open_list && !ImGui::IsPopupOpen("##ComboPopup", ImGuiPopupFlags_AnyPopupId))
        ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID(picker_label)));
    const Clicks clicks = draw_main_window(app, main_window_view(app), theme);
    ImGui::End();
    ImGui::Render();
    return clicks;
}

}  // namespace velorn::test
