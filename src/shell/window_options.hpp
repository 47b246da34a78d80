// What a program asks of its window: the one thing it hands the shell besides
// its frame.
#pragma once

#include <string>

namespace velorn {

struct WindowOptions {
    std::string title = "Velorn";     // window title
    std::string app_name = "Velorn";  // application name: WM_CLASS, as the desktop entry names it
    int width = 430;                  // initial inner size, logical points
    int height = 560;
    int min_width = 380;  // minimum inner size, logical points
    int min_height = 480;
    // Paints every frame, even one that drew what is shown already: for a
    // short-lived window in front of a frozen one, so that the compositor
    // always has a fresh picture (gamescope was seen blanking the screen
    // while neither window presented).
    bool repaint_every_frame = false;
};

}  // namespace velorn
