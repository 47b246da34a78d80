// Fonts and sizes the window's drawing shares.
#pragma once

struct ImFont;

namespace velorn {

struct Theme {
    ImFont* body = nullptr;
    ImFont* heading = nullptr;
    ImFont* small = nullptr;
    float scale = 1.0f;  // the monitor's content scale: logical points to pixels
};

}  // namespace velorn
