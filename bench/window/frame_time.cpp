// The cost of one frame of the main window, drawn without a screen: with a
// small catalogue and with 10,000 servers and the picker's list open, and
// with a 64 KiB failure text against none.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/app.hpp"
#include "support/headless_imgui.hpp"

namespace {

using namespace velorn;
using test::HeadlessImGui;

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

void draw_frame(const App& app, const HeadlessImGui& imgui, bool open_list) {
    benchmark::DoNotOptimize(test::draw_window_frame(app, imgui, open_list));
}

void frame(benchmark::State& state) {
    HeadlessImGui imgui;
    const App app = app_with_servers(static_cast<int>(state.range(0)));
    const bool open_list = state.range(1) != 0;
    for (int i = 0; i < 3; ++i) draw_frame(app, imgui, open_list);  // settle the popup
    for (auto _ : state) draw_frame(app, imgui, open_list);
    const ImDrawData* data = ImGui::GetDrawData();
    state.counters["vertices"] = data->TotalVtxCount;
    int commands = 0;  // each a draw call; a texture change starts a new one
    for (int i = 0; i < data->CmdListsCount; ++i) commands += data->CmdLists[i]->CmdBuffer.Size;
    state.counters["draw_calls"] = commands;
}
BENCHMARK(frame)
    ->ArgNames({"servers", "list_open"})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({10000, 0})
    ->Args({10000, 1});

// A failure text of one long line, as a hostile service may send, against
// none: the window draws its first 500 characters only.
void frame_with_error(benchmark::State& state) {
    HeadlessImGui imgui;
    App app = app_with_servers(8);
    const auto bytes = static_cast<std::size_t>(state.range(0));
    if (bytes > 0) {
        app.error = std::string();
        while (app.error->size() + 13 <= bytes) *app.error += "Ошибка ";  // 13 bytes
        app.error->resize(bytes, 'x');
    }
    for (int i = 0; i < 3; ++i) draw_frame(app, imgui, false);
    for (auto _ : state) draw_frame(app, imgui, false);
    state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(frame_with_error)
    ->ArgNames({"error_bytes"})
    ->Arg(0)
    ->Arg(65536)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
