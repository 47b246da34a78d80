#include "shell/window_shell.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "shell/accessibility.hpp"
#include "shell/fonts.hpp"
#include "shell/game_mode.hpp"
#include "shell/gamepad.hpp"
#include "shell/gl_functions.hpp"
#include "shell/input_queue.hpp"
#include "shell/pad_focus.hpp"
#include "shell/pad_watcher.hpp"
#include "shell/start_up_memory.hpp"
#include "shell/tab_focus.hpp"
#include "shell/waker.hpp"
#include "shell/window_icon.hpp"
#include "velorn/signal_policy.hpp"

namespace velorn {

namespace {

constexpr double frame_interval = 0.250;      // seconds between frames when idle
constexpr double settle_interval = 1.0 / 60;  // while the picture is still changing
// Frames run at once after one that took a key, button or wheel turn, before
// the picture counts as settled.
constexpr int frames_kept_after_input = 3;
constexpr float least_delta_time = 1e-6f;  // seconds

std::string last_glfw_error = "unknown window system error";

void remember_glfw_error(int, const char* description) {
    last_glfw_error = description;
}

int report_glfw_error() {
    std::fprintf(stderr, "Error: %s\n", last_glfw_error.c_str());
    return 1;
}

struct GlfwSession {
    ~GlfwSession() { glfwTerminate(); }
};

struct WindowDeleter {
    void operator()(GLFWwindow* window) const { glfwDestroyWindow(window); }
};
using Window = std::unique_ptr<GLFWwindow, WindowDeleter>;

// What the window system's callbacks tell one window's loop, reached from
// them through the window's user pointer.
struct WindowState {
    // The screen must be painted even if the frame drew the same as before.
    bool screen_damaged = true;
    // Filled by the callbacks, emptied frame by frame.
    InputQueue input_queue;
    // Read by the pad watcher's thread too: made before the watcher, and
    // ended after it.
    PadFocus pad_focus;
};

WindowState& state_of(GLFWwindow* window) {
    return *static_cast<WindowState*>(glfwGetWindowUserPointer(window));
}

// A request to end from outside (logging out, a terminal's Ctrl+C, kill):
// the loop ends as after a close, within one 250 ms tick, since nothing of
// the window system may be called from a signal handler. The handler may run
// on any of the process's threads, which only a lock-free atomic is safe for.
std::atomic<bool> stop_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void request_stop(int) {
    stop_requested = true;
}

// Under gamescope, the window that fills the screen's height; nothing
// elsewhere.
std::optional<WindowPixels> game_mode_pixels(const WindowOptions& options) {
    if (!under_gamescope(std::getenv("XDG_CURRENT_DESKTOP"),
                         std::getenv("GAMESCOPE_WAYLAND_DISPLAY"))) {
        return std::nullopt;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
    return game_mode_window(options, mode ? mode->height : 0);
}

Window make_window(const WindowOptions& options, const std::optional<WindowPixels>& game_mode) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // Under gamescope the window is sized in pixels; elsewhere the desktop's
    // own scale applies to the points.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, game_mode ? GLFW_FALSE : GLFW_TRUE);
    // Flat quads alone: a depth and stencil buffer would be a second
    // framebuffer's worth of memory for nothing.
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    // WM_CLASS, which the desktop entry's StartupWMClass names, so that a
    // menu entry or a pinned launcher finds the program's windows.
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
    // Shown once its icon and size limits are set, so that the window
    // manager has them when it first takes the window.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    Window window(glfwCreateWindow(game_mode ? game_mode->width : options.width,
                                   game_mode ? game_mode->height : options.height,
                                   options.title.c_str(), nullptr, nullptr));
    if (window) set_window_icon(window.get());
    return window;
}

// The content scale the window's points are drawn at, with the least size
// that keeps the layout whole.
float limit_size(GLFWwindow* window, const WindowOptions& options,
                 const std::optional<WindowPixels>& game_mode) {
    if (game_mode) {
        glfwSetWindowSizeLimits(window, game_mode->min_width, game_mode->min_height, GLFW_DONT_CARE,
                                GLFW_DONT_CARE);
        return game_mode->scale;
    }
    float scale = 1.0f, unused = 1.0f;
    glfwGetWindowContentScale(window, &scale, &unused);
    if (scale <= 0.0f) scale = 1.0f;
    glfwSetWindowSizeLimits(window, static_cast<int>(options.min_width * scale),
                            static_cast<int>(options.min_height * scale), GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    return scale;
}

void watch_window(GLFWwindow* window, WindowState& state) {
    glfwSetWindowUserPointer(window, &state);
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { state_of(w).screen_damaged = true; });
    glfwSetFramebufferSizeCallback(
        window, [](GLFWwindow* w, int, int) { state_of(w).screen_damaged = true; });
    // Set before ImGui's backend, which passes the focus on to it.
    state.pad_focus.set_focused(glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE);
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int focused) {
        state_of(w).pad_focus.set_focused(focused == GLFW_TRUE);
    });
}

// Every input goes to the queue alone: ImGui's backend would write it into
// ImGui's state at once, whatever frame is under way. (Losing the focus,
// GLFW lets go of every key and button it holds through these same calls.)
void record_inputs(GLFWwindow* window) {
    glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        // A screen reader's own command is not the window's.
        if (screen_reader_takes_key(key, scancode, action, mods)) return;
        state_of(w).input_queue.key(key, action);
    });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int codepoint) {
        state_of(w).input_queue.character(codepoint);
    });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int) {
        state_of(w).input_queue.button(button, action);
    });
    glfwSetCursorPosCallback(
        window, [](GLFWwindow* w, double x, double y) { state_of(w).input_queue.move(x, y); });
    // An entering pointer's spot comes as a move right after.
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int inside) {
        if (inside != GLFW_TRUE) state_of(w).input_queue.leave();
    });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double horizontal, double vertical) {
        state_of(w).input_queue.scroll(horizontal, vertical);
    });
    // A pointer already over the window when it appears.
    if (glfwGetWindowAttrib(window, GLFW_HOVERED) == GLFW_TRUE) {
        double x = 0, y = 0;
        glfwGetCursorPos(window, &x, &y);
        state_of(window).input_queue.move(x, y);
    }
}

// Dear ImGui with its backends on the window, in the dark theme at `scale`.
Theme start_imgui(GLFWwindow* window, float scale) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing is remembered between runs
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    ImGui::StyleColorsDark();
    // The server list opens over the status lines; see-through, their text
    // would show between the rows.
    ImGui::GetStyle().Colors[ImGuiCol_PopupBg].w = 1.0f;
    ImGui::GetStyle().ScaleAllSizes(scale);
    Theme theme = load_fonts(scale);
    ImGui_ImplGlfw_InitForOpenGL(window, false);
    record_inputs(window);
    ImGui_ImplOpenGL3_Init("#version 130");
    return theme;
}

void stop_imgui() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

// A fingerprint of everything a frame would paint, so an unchanged frame can
// skip the costly upload and swap.
std::uint64_t fingerprint(const ImDrawData* data) {
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](const void* bytes, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(bytes);
        for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
    };
    mix(&data->DisplaySize, sizeof data->DisplaySize);
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* list = data->CmdLists[i];
        mix(list->VtxBuffer.Data,
            static_cast<std::size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data,
            static_cast<std::size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            mix(&cmd.ClipRect, sizeof cmd.ClipRect);
            mix(&cmd.TextureId, sizeof cmd.TextureId);
            mix(&cmd.ElemCount, sizeof cmd.ElemCount);
        }
    }
    return hash;
}

void begin_full_window_panel() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##panel", nullptr, flags);
}

// The queue's next frame of input, after the backend's new frame, which
// reads the pointer and buttons as they are at this moment. Pads raise no
// events, so they are read once a frame, and while one is held the frames
// follow at once so that moves repeat. A tap the reading missed is down for
// this one frame. Only the window with the focus is steered.
PadFrame feed_inputs(const FrameInput& input, PadFocus& pad_focus, PadWatcher& pad_taps,
                     ImGuiIO& io) {
    feed_imgui(input, io);
    // Two frames within one tick of the clock would tell ImGui that no time
    // passed, which it refuses.
    io.DeltaTime = std::max(io.DeltaTime, least_delta_time);
    const PadFrame pads = pad_focus.take(read_gamepads(), pad_taps.take_presses());
    feed_gamepads(pads.nav, io);
    // Enter presses the focused button too, as users of any desktop program
    // expect; this ImGui only maps Space to that.
    if (io.KeysDown[GLFW_KEY_ENTER] || io.KeysDown[GLFW_KEY_KP_ENTER])
        io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    return pads;
}

// What the screen shows: the fingerprint of the last picture presented and
// the framebuffer size it was drawn at.
struct Shown {
    std::uint64_t picture = 0;
    int width = 0, height = 0;
};

void clear_to_background() {
    gl.ClearColor(0.06f, 0.06f, 0.06f, 1.0f);
    gl.Clear(GL_COLOR_BUFFER_BIT);
}

// Paints the frame unless it is what the screen shows already (or `always`);
// whether the next frame must follow at once. The driver may learn the
// window's new size only at a swap (Mesa's software path reads it after one;
// DRI3 from a notice that may still be on its way), so the first swap at a
// new size can put the picture into buffers of the old one: a blank band at
// the top and the bottom cut off. A picture at a new size is therefore
// presented again in the next frame.
bool present(GLFWwindow* window, ImDrawData* data, Shown& shown, bool always) {
    bool& screen_damaged = state_of(window).screen_damaged;
    const std::uint64_t drawn = fingerprint(data);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    const bool changed = drawn != shown.picture;
    const bool resized = width != shown.width || height != shown.height;
    if (changed || resized || screen_damaged || always) {
        gl.Viewport(0, 0, width, height);
        clear_to_background();
        ImGui_ImplOpenGL3_RenderDrawData(data);
        glfwSwapBuffers(window);
        shown = {drawn, width, height};
        screen_damaged = resized;
    }
    return changed || resized;
}

void run_frames(GLFWwindow* window, const WindowOptions& options, const Theme& theme,
                const FrameRoutine& frame, PadWatcher& pad_taps,
                const std::function<void()>& wake) {
    ImGuiIO& io = ImGui::GetIO();
    WindowState& state = state_of(window);
    // The context was made with the window at the size asked for, and a
    // window manager may have given another since; a swap of the bare
    // background lets the driver see the size it has now, so that the first
    // picture is drawn at it. (Of one colour, this swap looks alike at any
    // size.)
    clear_to_background();
    glfwSwapBuffers(window);
    Shown shown;
    double next_wait = 0.0;
    int frames_after_input = 0;
    bool first_frame = true;
    while (!glfwWindowShouldClose(window) && !stop_requested) {
        if (next_wait > 0.0)
            glfwWaitEventsTimeout(next_wait);
        else
            glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        if (first_frame) {
            // The call above made the backend's program and uploaded the font
            // atlas; the CPU side of the atlas is not needed after that.
            narrow_font_texture();
            io.Fonts->ClearTexData();
            release_font_sources();
        }
        ImGui_ImplGlfw_NewFrame();
        const FrameInput& input = state.input_queue.take_frame();
        const PadFrame pads = feed_inputs(input, state.pad_focus, pad_taps, io);
        ImGui::NewFrame();
        begin_tab_focus();
        follow_screen_reader(wake);
        begin_full_window_panel();
        frame(theme);
        const bool focus_moved = end_tab_focus();
        ImGui::End();
        ImGui::Render();
        const bool changed =
            present(window, ImGui::GetDrawData(), shown, options.repaint_every_frame);
        if (first_frame) {
            release_start_up_memory();
            first_frame = false;
        }
        // While input waits, and for the few frames ImGui takes to show
        // what an input did (a list opens on a click's release and is laid
        // out a frame later; a move through the list lands a frame after the
        // key), the next frame follows at once. While the picture still
        // changes (hover, a list opening, a new size), a pad is held or Tab
        // moved the focus, it follows at the screen's pace; at rest only the
        // 250 ms tick runs, a connected pad included.
        frames_after_input =
            input.acted ? frames_kept_after_input : std::max(frames_after_input - 1, 0);
        if (state.input_queue.waiting() || frames_after_input > 0)
            next_wait = 0.0;
        else
            next_wait = changed || pads.held || focus_moved ? settle_interval : frame_interval;
    }
}

}  // namespace

int run_window_shell(const WindowOptions& options, const CreationStep& create) {
    end_on_stop_signals(request_stop);
    glfwSetErrorCallback(remember_glfw_error);
    if (!glfwInit()) return report_glfw_error();
    GlfwSession session;
    // Outlives the window, whose callbacks reach it.
    WindowState state;

    const std::optional<WindowPixels> game_mode = game_mode_pixels(options);
    const Window window = make_window(options, game_mode);
    if (!window) return report_glfw_error();
    const float scale = limit_size(window.get(), options, game_mode);
    glfwShowWindow(window.get());
    watch_window(window.get(), state);
    glfwMakeContextCurrent(window.get());
    if (const char* missing = load_gl_functions()) {
        std::fprintf(stderr, "Error: the OpenGL driver has no %s\n", missing);
        return 1;
    }
    glfwSwapInterval(1);
    const Theme theme = start_imgui(window.get(), scale);

    // Detached workers may still post after the loop has ended; the waker
    // keeps them off the window system once that is being shut down.
    const auto waker = std::make_shared<Waker>([] { glfwPostEmptyEvent(); });
    // GLFW reads the pads only once a frame; a tap that begins and ends while
    // the loop rests reaches the frame through the watcher, which wakes it,
    // unless another window has the focus.
    PadWatcher pad_taps(state.pad_focus.waking([waker] { waker->wake(); }));
    const std::function<void()> wake = [waker] { waker->wake(); };
    FrameRoutine frame = create(theme, wake);
    run_frames(window.get(), options, theme, frame, pad_taps, wake);

    frame = nullptr;
    waker->stop();
    stop_imgui();
    return 0;
}

void end_window_shell() {
    stop_requested = true;
}

}  // namespace velorn
