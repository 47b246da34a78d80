// The native window, its OpenGL context and Dear ImGui around one frame
// routine: the shell every window program of the panel's shares. Frames run
// at least every 250 ms; the screen is repainted only when what a frame drew
// differs from what is shown.
#pragma once

#include <functional>

#include "shell/theme.hpp"
#include "shell/window_options.hpp"

namespace velorn {

// Runs one frame's logic and drawing inside the full-window panel.
using FrameRoutine = std::function<void(const Theme& theme)>;
// Called once before the first frame, with the window's OpenGL context
// current and the fonts built; `wake` makes the loop run a frame now and may
// be called from any thread.
using CreationStep = std::function<FrameRoutine(const Theme& theme, std::function<void()> wake)>;

// Returns the process status: 0 after the user closed the window or the
// process was asked to end (SIGTERM, SIGINT or SIGHUP, unless ignored at
// start), 1 when the window could not be made (after writing "Error: ..." to
// standard error).
int run_window_shell(const WindowOptions& options, const CreationStep& create);

// From a frame: the loop ends after it, as after a close.
void end_window_shell();

}  // namespace velorn
