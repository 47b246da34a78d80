// The window under gamescope: sized in pixels to fill the screen's height.
#include "shell/game_mode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velorn {
namespace {

// Either variable is enough. The desktop needs a whole colon-separated entry spelled exactly
// "gamescope", while the display counts by being set at all, so null and the empty string differ.
TEST(GameMode, RecognisesGamescopesEnvironment) {
    // Its last entry would match, but it starts only after 301 characters, beyond what is
    // searched.
    const std::string long_list = std::string(300, 'x') + ":gamescope";
    struct Case {
        const char* name;
        const char* desktop;
        const char* display;
        bool gamescope;
    } cases[] = {
        {"neither set", nullptr, nullptr, false},
        {"the desktop", "gamescope", nullptr, true},
        {"one of a list", "KDE:gamescope", nullptr, true},
        {"another desktop", "KDE", nullptr, false},
        {"a longer name", "gamescope-session", nullptr, false},
        {"another case", "Gamescope", nullptr, false},
        {"an empty entry", ":", nullptr, false},
        {"past the bound", long_list.c_str(), nullptr, false},
        {"gamescope's Wayland display", "KDE", "gamescope-0", true},
        {"its display set empty", nullptr, "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(under_gamescope(c.desktop, c.display), c.gamescope) << c.name;
    }
}

// The scale is the screen's height over 560, held between 0.5 and 4, and the sizes 430, 560, 380
// and 480 are multiplied by it and rounded to the nearest pixel. For 800 lines the scale is about
// 1.4286, so 430 gives 614.3, hence 614, and 380 gives 542.9, hence 543. At the least scale the
// window is 280 pixels high, taller than the 200-line screen.
TEST(GameMode, FillsTheScreensHeightWithTheSamePoints) {
    struct Case {
        const char* name;
        int screen_height;
        std::optional<WindowPixels> window;
    } cases[] = {
        {"the handheld's screen", 800, WindowPixels{800 / 560.0f, 614, 800, 543, 686}},
        {"docked to a 2160-line screen", 2160, WindowPixels{2160 / 560.0f, 1659, 2160, 1466, 1851}},
        {"a screen of the window's height", 560, WindowPixels{1.0f, 430, 560, 380, 480}},
        {"a tiny screen: the least scale", 200, WindowPixels{0.5f, 215, 280, 190, 240}},
        {"a huge screen: the greatest scale", 100000, WindowPixels{4.0f, 1720, 2240, 1520, 1920}},
        {"no height", 0, std::nullopt},
        {"a negative height", -800, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game_mode_window(WindowOptions{}, c.screen_height), c.window) << c.name;
    }
}

}  // namespace
}  // namespace velorn
