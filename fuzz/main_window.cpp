// Arbitrary replies drawn by the main window: each line of the input is one
// reply from the service, taken as the panel takes it and applied to App;
// then the view is computed and a whole Dear ImGui frame is drawn, with the
// server list closed and open, in a context without a window or renderer
// (the font atlas built). The toolkit's own assertions stay on, so a text
// that makes a draw list overflow aborts here as it would in the window.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/app.hpp"
#include "daemon/ipc.hpp"
#include "support/headless_imgui.hpp"

namespace {

using namespace velorn;

// Built once: the atlas takes far longer than a frame.
test::HeadlessImGui& imgui() {
    static test::HeadlessImGui context;
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const test::HeadlessImGui& context = imgui();
    App app = make_app(AppDeps{.start_worker = [](std::function<void()>) { return false; }});
    std::string_view input(reinterpret_cast<const char*>(data), size);
    bool foreground = false;
    while (!input.empty()) {
        const std::size_t end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
        // The line also stands for the update line, which comes from outside too.
        app.update_message = std::string(line);
        app.reply_tx.send(Reply{foreground = !foreground, reply_outcome(line)});
        apply_replies(app);
        test::draw_window_frame(app, context, false);
    }
    test::draw_window_frame(app, context, true);
    test::draw_window_frame(app, context, true);
    ImGui::CloseCurrentPopup();
    return 0;
}
