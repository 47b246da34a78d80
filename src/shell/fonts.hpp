// The panel's three text sizes, built from the compiled-in font, and what the
// atlas can give back once the glyphs are on the GPU.
#pragma once

#include <span>

#include "shell/theme.hpp"

namespace velorn {

// Adds the body, heading and small fonts to the current context's atlas at
// the monitor's content scale and builds the atlas. The theme's flags are
// left for the caller.
Theme load_fonts(float scale);

// The same from the TrueType file `file`, which must outlive the atlas's
// build; tests compare the compiled-in font with the one it was cut from.
Theme load_fonts_from(std::span<const char> file, float scale);

// Frees what only building the atlas needed: the fonts' copies of the font
// file and their configurations. Call once the texture is uploaded.
void release_font_sources();

}  // namespace velorn
