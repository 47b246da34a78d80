// Draws the flag picture or letter badge at the start of a picker row.
#pragma once

#include <cstddef>

#include "shell/theme.hpp"
#include "ui/flag_view.hpp"

struct ImDrawList;
struct ImVec2;

namespace velorn {

// The panel's flag pictures as the window holds them.
struct FlagPictures {
    void* texture = nullptr;  // the atlas as an ImTextureID; none: letter badges only
    std::size_t atlas = 0;    // which of flag_atlas_layouts it holds
};

// Between these two, flag pictures drawn into `draw` go to a layer of their
// own over everything else, so that a list's flags are one draw call rather
// than two more for each row.
void begin_flag_layer(ImDrawList* draw);
void end_flag_layer(ImDrawList* draw);

// Draws `mark` with its top left at `at`, one text line tall, dimmed like
// disabled text when `dimmed`; returns the width it took.
float draw_flag(ImDrawList* draw, const ImVec2& at, const FlagView& mark, bool dimmed,
                const Theme& theme, const FlagPictures& pictures);

}  // namespace velorn
