// SteamOS's Game Mode runs each program under gamescope, which scales its
// window to the screen's height with bilinear filtering: a 430 x 560 window
// on the handheld's 800-line screen is shown at 614 x 800, its text soft. A
// window made at the size it is shown at is shown 1:1, so there the panel
// keeps its layout in points and takes the scale that fills the height.
#pragma once

#include <optional>

#include "shell/window_options.hpp"

namespace velorn {

// Whether the program runs under gamescope, from XDG_CURRENT_DESKTOP and
// GAMESCOPE_WAYLAND_DISPLAY (either may be null: unset).
bool under_gamescope(const char* current_desktop, const char* gamescope_display);

// The window in pixels and the content scale its points are drawn at.
struct WindowPixels {
    float scale = 1.0f;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;

    friend bool operator==(const WindowPixels&, const WindowPixels&) = default;
};

// Text drawn at more than this would take an atlas of glyphs beyond what a
// handheld's memory should give them (4 covers a 2160-line screen), and below
// the least it is unreadable however it is shown; past either gamescope scales.
inline constexpr float min_game_mode_scale = 0.5f;
inline constexpr float max_game_mode_scale = 4.0f;

// The window that fills a screen `screen_height` pixels tall; nothing for a
// screen that gives no height.
std::optional<WindowPixels> game_mode_window(const WindowOptions& options, int screen_height);

}  // namespace velorn
