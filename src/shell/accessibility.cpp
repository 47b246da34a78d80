#include "shell/accessibility.hpp"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "a11y/bridge.hpp"
#include "shell/screen_reader_watch.hpp"
#include "shell/tab_focus.hpp"

namespace velorn {

namespace {

struct Served {
    std::unique_ptr<a11y::Bridge> bridge;
    Receiver<a11y::Action> actions;
    std::optional<a11y::Tree> shown;
};

std::optional<ScreenReaderWatch> watch;
bool module_failed = false;
std::unique_ptr<Served> served;

// Found from the program's own file, whatever the environment says, as the
// polkit module is; null where it or the host's libraries are missing.
std::unique_ptr<Served> load_bridge(const std::function<void()>& wake) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || !self.is_absolute()) return nullptr;
    const std::filesystem::path module =
        self.parent_path().parent_path() / "lib" / a11y::kBridgeModule;
    // Never unloaded: GLib's types cannot be unregistered.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto* make = reinterpret_cast<a11y::MakeBridge*>(::dlsym(handle, a11y::kMakeBridge));
    if (!make) return nullptr;
    auto [sender, receiver] = make_channel<a11y::Action>(wake);
    std::unique_ptr<a11y::Bridge> bridge(make(&sender));
    if (!bridge) return nullptr;
    return std::make_unique<Served>(Served{std::move(bridge), std::move(receiver), std::nullopt});
}

a11y::Extents screen_extents(const ImRect& rect, int window_x, int window_y) {
    return {.x = window_x + static_cast<int>(rect.Min.x),
            .y = window_y + static_cast<int>(rect.Min.y),
            .width = static_cast<int>(rect.GetWidth()),
            .height = static_cast<int>(rect.GetHeight())};
}

}  // namespace

bool follow_screen_reader(const std::function<void()>& wake) {
    if (!watch) watch.emplace();
    const bool reader = watch->poll();
    // Once loaded the module stays: a reader that went may come back, and
    // the bridge holds nothing but the last tree.
    if (reader && !served && !module_failed) {
        served = load_bridge(wake);
        module_failed = !served;
    }
    return served != nullptr;
}

bool screen_reader_served() {
    return served != nullptr;
}

void show_to_screen_reader(a11y::Tree tree) {
    if (!served) return;
    GLFWwindow* window = glfwGetCurrentContext();
    int x = 0, y = 0, width = 0, height = 0;
    if (window) {
        glfwGetWindowPos(window, &x, &y);
        glfwGetWindowSize(window, &width, &height);
        tree.active = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
    }
    tree.extents = {.x = x, .y = y, .width = width, .height = height};
    const ImGuiID focus = ImGui::GetCurrentContext()->NavId;
    for (a11y::Node& node : tree.nodes) {
        if (node.control.empty()) continue;
        const ImGuiID id = ImGui::GetID(node.control.c_str());
        node.focused = id == focus;
        for (const TabStop& stop : tab_stops())
            if (stop.id == id) node.extents = screen_extents(stop.rect, x, y);
    }
    if (served->shown == tree) return;
    served->shown = tree;
    served->bridge->show(std::move(tree));
}

std::vector<a11y::Action> screen_reader_actions() {
    std::vector<a11y::Action> actions;
    if (!served) return actions;
    while (std::optional<a11y::Action> action = served->actions.try_receive())
        actions.push_back(std::move(*action));
    return actions;
}

}  // namespace velorn
