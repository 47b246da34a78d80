/*
 * Decides whether the panel runs under gamescope and, for a given screen height, how large its
 * window should be there. The two functions share no state: one reads only the strings passed to
 * it, the other only the options and the height.
 */
#include "shell/game_mode.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace velorn {

namespace {

// Far longer than any desktop list; a longer value is not gamescope's.
constexpr std::size_t max_desktop_length = 256;

int pixels(int points, float scale) {
    return static_cast<int>(std::lround(static_cast<double>(points) * scale));
}

}  // namespace

bool under_gamescope(const char* current_desktop, const char* gamescope_display) {
    // Being set is enough; the value is not looked at.
    if (gamescope_display) return true;
    if (!current_desktop) return false;
    // Looking one byte past the limit tells a value of exactly 256 bytes from a longer one without
    // reading further.
    const std::size_t length = ::strnlen(current_desktop, max_desktop_length + 1);
    if (length > max_desktop_length) return false;
    // A colon-separated list of names, as desktop entries list them.
    std::string_view desktops(current_desktop, length);
    for (;;) {
        const std::size_t colon = desktops.find(':');
        // Whole names are compared: "GNOME:gamescope" fails on "GNOME", drops six characters and
        // then matches.
        if (desktops.substr(0, colon) == "gamescope") return true;
        if (colon == std::string_view::npos) return false;
        desktops.remove_prefix(colon + 1);
    }
}

std::optional<WindowPixels> game_mode_window(const WindowOptions& options, int screen_height) {
    if (screen_height <= 0) return std::nullopt;
    // With a height of 560, a 1120-pixel screen gives 2.0 before clamping.
    const float scale = std::clamp(static_cast<float>(screen_height) / options.height,
                                   min_game_mode_scale, max_game_mode_scale);
    return WindowPixels{.scale = scale,
                        .width = pixels(options.width, scale),
                        .height = pixels(options.height, scale),
                        .min_width = pixels(options.min_width, scale),
                        .min_height = pixels(options.min_height, scale)};
}

}  // namespace velorn
