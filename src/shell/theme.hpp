// Fonts and sizes the window's drawing shares.
#pragma once

#include <cstddef>

struct ImFont;

namespace velorn {

struct Theme {
    ImFont* body = nullptr;
    ImFont* heading = nullptr;
    ImFont* small = nullptr;
    float scale = 1.0f;          // the monitor's content scale: logical points to pixels
    void* flags = nullptr;       // the panel's flag atlas texture (ImTextureID); none: badges only
    std::size_t flag_atlas = 0;  // which of flag_atlas_layouts it holds
};

}  // namespace velorn
