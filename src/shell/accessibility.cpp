#include "shell/accessibility.hpp"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <bitset>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "shell/a11y_bridge.hpp"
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
        self.parent_path().parent_path() / "lib" / a11y::bridge_module;
    // Never unloaded: GLib's types cannot be unregistered.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto* make = reinterpret_cast<a11y::MakeBridge*>(::dlsym(handle, a11y::make_bridge_entry));
    if (!make) return nullptr;
    auto [sender, receiver] = make_channel<a11y::Action>(wake);
    std::unique_ptr<a11y::Bridge> bridge(make(&sender));
    if (!bridge) return nullptr;
    return std::make_unique<Served>(Served{std::move(bridge), std::move(receiver), std::nullopt});
}

// X's keysyms and names of the keys that type nothing.
struct NamedKey {
    int key;
    unsigned keysym;
    const char* name;
};
constexpr NamedKey named_keys[] = {
    {GLFW_KEY_ESCAPE, 0xff1b, "Escape"},
    {GLFW_KEY_ENTER, 0xff0d, "Return"},
    {GLFW_KEY_TAB, 0xff09, "Tab"},
    {GLFW_KEY_BACKSPACE, 0xff08, "BackSpace"},
    {GLFW_KEY_INSERT, 0xff63, "Insert"},
    {GLFW_KEY_DELETE, 0xffff, "Delete"},
    {GLFW_KEY_RIGHT, 0xff53, "Right"},
    {GLFW_KEY_LEFT, 0xff51, "Left"},
    {GLFW_KEY_DOWN, 0xff54, "Down"},
    {GLFW_KEY_UP, 0xff52, "Up"},
    {GLFW_KEY_PAGE_UP, 0xff55, "Page_Up"},
    {GLFW_KEY_PAGE_DOWN, 0xff56, "Page_Down"},
    {GLFW_KEY_HOME, 0xff50, "Home"},
    {GLFW_KEY_END, 0xff57, "End"},
    {GLFW_KEY_CAPS_LOCK, 0xffe5, "Caps_Lock"},
    {GLFW_KEY_NUM_LOCK, 0xff7f, "Num_Lock"},
    {GLFW_KEY_KP_0, 0xff9e, "KP_Insert"},
    {GLFW_KEY_KP_ENTER, 0xff8d, "KP_Enter"},
    {GLFW_KEY_LEFT_SHIFT, 0xffe1, "Shift_L"},
    {GLFW_KEY_RIGHT_SHIFT, 0xffe2, "Shift_R"},
    {GLFW_KEY_LEFT_CONTROL, 0xffe3, "Control_L"},
    {GLFW_KEY_RIGHT_CONTROL, 0xffe4, "Control_R"},
    {GLFW_KEY_LEFT_ALT, 0xffe9, "Alt_L"},
    {GLFW_KEY_RIGHT_ALT, 0xffea, "Alt_R"},
    {GLFW_KEY_LEFT_SUPER, 0xffeb, "Super_L"},
    {GLFW_KEY_RIGHT_SUPER, 0xffec, "Super_R"},
    {GLFW_KEY_MENU, 0xff67, "Menu"},
    {GLFW_KEY_SPACE, 0x20, "space"},
    {GLFW_KEY_F1, 0xffbe, "F1"},
    {GLFW_KEY_F2, 0xffbf, "F2"},
    {GLFW_KEY_F3, 0xffc0, "F3"},
    {GLFW_KEY_F4, 0xffc1, "F4"},
    {GLFW_KEY_F5, 0xffc2, "F5"},
    {GLFW_KEY_F6, 0xffc3, "F6"},
    {GLFW_KEY_F7, 0xffc4, "F7"},
    {GLFW_KEY_F8, 0xffc5, "F8"},
    {GLFW_KEY_F9, 0xffc6, "F9"},
    {GLFW_KEY_F10, 0xffc7, "F10"},
    {GLFW_KEY_F11, 0xffc8, "F11"},
    {GLFW_KEY_F12, 0xffc9, "F12"},
};

// The key as X would give it; nothing for a key this cannot name.
std::optional<a11y::Key> x_key(int key, int scancode, int action, int mods) {
    a11y::Key x;
    x.press = action != GLFW_RELEASE;
    x.keycode = static_cast<unsigned>(scancode);
    x.time = static_cast<unsigned>(glfwGetTime() * 1000.0);
    const std::pair<int, unsigned> masks[] = {{GLFW_MOD_SHIFT, 1},     {GLFW_MOD_CAPS_LOCK, 2},
                                              {GLFW_MOD_CONTROL, 4},   {GLFW_MOD_ALT, 8},
                                              {GLFW_MOD_NUM_LOCK, 16}, {GLFW_MOD_SUPER, 64}};
    for (const auto& [mod, mask] : masks)
        if (mods & mod) x.modifiers |= mask;
    for (const NamedKey& named : named_keys) {
        if (named.key != key) continue;
        x.keysym = named.keysym;
        x.text = named.key == GLFW_KEY_SPACE ? " " : named.name;
        return x;
    }
    // A key that types a character, in the keyboard's layout: X's keysym
    // for it is the character's own (Latin-1) or Unicode's plus 0x1000000.
    const char* typed = glfwGetKeyName(key, scancode);
    if (!typed || !*typed) return std::nullopt;
    x.text.assign(typed, ::strnlen(typed, 8));
    const auto lead = static_cast<unsigned char>(x.text[0]);
    unsigned code = lead;
    if (lead >= 0xc0 && x.text.size() >= 2)
        code = lead >= 0xe0 && x.text.size() >= 3
                   ? ((lead & 0x0fu) << 12) |
                         ((static_cast<unsigned char>(x.text[1]) & 0x3fu) << 6) |
                         (static_cast<unsigned char>(x.text[2]) & 0x3fu)
                   : ((lead & 0x1fu) << 6) | (static_cast<unsigned char>(x.text[1]) & 0x3fu);
    x.keysym = code < 0x100 ? code : 0x1000000 + code;
    return x;
}

// The texts this frame drew, by their hash, and where.
std::vector<std::pair<std::size_t, ImRect>> drawn_texts;

// Keys whose press the window had: their release is the window's too, so
// that none stays down in it.
std::bitset<GLFW_KEY_LAST + 1> passed_down;

a11y::Extents screen_extents(const ImRect& rect, int window_x, int window_y) {
    return {.x = window_x + static_cast<int>(rect.Min.x),
            .y = window_y + static_cast<int>(rect.Min.y),
            .width = static_cast<int>(rect.GetWidth()),
            .height = static_cast<int>(rect.GetHeight())};
}

}  // namespace

void note_drawn_text(std::string_view text) {
    if (!served) return;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    drawn_texts.emplace_back(std::hash<std::string_view>{}(text), g.LastItemData.Rect);
}

bool follow_screen_reader(const std::function<void()>& wake) {
    drawn_texts.clear();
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
        if (node.role == a11y::Role::heading || node.role == a11y::Role::label) {
            const std::size_t hash = std::hash<std::string_view>{}(node.name);
            for (const auto& [drawn, rect] : drawn_texts)
                if (drawn == hash) node.extents = screen_extents(rect, x, y);
            continue;
        }
        // A row's focus is the tree's own.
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

bool screen_reader_takes_key(int key, int scancode, int action, int mods) {
    if (!served || key < 0 || key > GLFW_KEY_LAST) return false;
    std::optional<a11y::Key> x = x_key(key, scancode, action, mods);
    const bool typing = ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
    bool taken = false;
    if (x && !(typing && x->keysym < 0xff00)) taken = served->bridge->key(*x);
    if (action == GLFW_RELEASE) {
        taken = taken && !passed_down[static_cast<std::size_t>(key)];
        passed_down[static_cast<std::size_t>(key)] = false;
    } else if (!taken) {
        passed_down[static_cast<std::size_t>(key)] = true;
    }
    return taken;
}

std::vector<a11y::Action> screen_reader_actions() {
    std::vector<a11y::Action> actions;
    if (!served) return actions;
    while (std::optional<a11y::Action> action = served->actions.try_receive())
        actions.push_back(std::move(*action));
    return actions;
}

}  // namespace velorn
