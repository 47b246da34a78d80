// The cost of one frame of the main window, drawn without a screen: with a
// small catalogue and with 10,000 servers and the picker's list open.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "ui/main_window.hpp"
#include "ui/main_window_view.hpp"

extern "C" const char velorn_font[], velorn_font_end[];

namespace {

using namespace velorn;

struct HeadlessImGui {
    Theme theme;
    HeadlessImGui() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(430, 560);
        io.DeltaTime = 1.0f / 60;
        static const ImWchar ranges[] = {0x0020, 0x00FF, 0x0400, 0x04FF, 0x2000, 0x206F, 0xFFFD, 0xFFFD, 0};
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;
        void* data = const_cast<char*>(velorn_font);
        const int size = static_cast<int>(velorn_font_end - velorn_font);
        theme.body = io.Fonts->AddFontFromMemoryTTF(data, size, 15.0f, &config, ranges);
        theme.heading = io.Fonts->AddFontFromMemoryTTF(data, size, 22.0f, &config, ranges);
        theme.small = io.Fonts->AddFontFromMemoryTTF(data, size, 12.5f, &config, ranges);
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(); }
};

App app_with_servers(int count) {
    App app = make_app(AppDeps{});
    static const char* countries[] = {"DE", "NL", "FI", "SE", "US", "JP", "KZ", "PL"};
    for (int i = 0; i < count; ++i)
        app.servers.push_back(Server{.id = "server-" + std::to_string(i),
                                     .name = "Сервер номер " + std::to_string(i),
                                     .country = countries[i % 8],
                                     .available = i % 5 != 0,
                                     .checked = 0,
                                     .transport = {}});
    app.status = RuntimeStatus{};
    app.status->phase = "connected";
    app.status->server_id = "server-3";
    return app;
}

void draw_frame(const App& app, const Theme& theme, bool open_list) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoDecoration);
    if (open_list && !ImGui::IsPopupOpen("##ComboPopup", ImGuiPopupFlags_AnyPopupId)) {
        // What a click on the picker does.
        ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImGui::GetID(picker_label)));
    }
    const MainWindowView view = main_window_view(app);
    benchmark::DoNotOptimize(draw_main_window(app, view, theme));
    ImGui::End();
    ImGui::Render();
}

void frame(benchmark::State& state) {
    HeadlessImGui imgui;
    const App app = app_with_servers(static_cast<int>(state.range(0)));
    const bool open_list = state.range(1) != 0;
    for (int i = 0; i < 3; ++i) draw_frame(app, imgui.theme, open_list);  // settle the popup
    for (auto _ : state) draw_frame(app, imgui.theme, open_list);
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(frame)->ArgNames({"servers", "list_open"})->Args({8, 0})->Args({8, 1})->Args({10000, 0})->Args({10000, 1});

}  // namespace

BENCHMARK_MAIN();
