// The native window, its OpenGL context and Dear ImGui around one frame
// routine. Frames run at least every 250 ms; the screen is repainted only
// when what a frame drew differs from what is shown.
#pragma once

#include <functional>
#include <string>

#include "ui/theme.hpp"

namespace velorn {

struct WindowOptions {
    std::string title = "Velorn";  // window title and application name
    int width = 430;                // initial inner size, logical points
    int height = 560;
    int min_width = 380;            // minimum inner size, logical points
    int min_height = 480;
};

// Runs one frame's logic and drawing inside the full-window panel.
using FrameRoutine = std::function<void(const Theme& theme)>;
// Called once before the first frame; `wake` makes the loop run a frame now
// and may be called from any thread.
using CreationStep = std::function<FrameRoutine(std::function<void()> wake)>;

// Returns the process status: 0 after the user closed the window or the
// process was asked to end (SIGTERM, SIGINT or SIGHUP, unless ignored at
// start), 1 when the window
// could not be made (after writing "Error: ..." to standard error).
int run_window_shell(const WindowOptions& options, const CreationStep& create);

}  // namespace velorn
