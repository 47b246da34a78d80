// Draws the flag picture or letter badge at the start of a picker row.
#pragma once

#include "ui/flag_view.hpp"
#include "shell/theme.hpp"

struct ImDrawList;
struct ImVec2;

namespace velorn {

// Between these two, flag pictures drawn into `draw` go to a layer of their
// own over everything else, so that a list's flags are one draw call rather
// than two more for each row.
void begin_flag_layer(ImDrawList* draw);
void end_flag_layer(ImDrawList* draw);

// Draws `mark` with its top left at `at`, one text line tall, dimmed like
// disabled text when `dimmed`; returns the width it took.
float draw_flag(ImDrawList* draw, const ImVec2& at, const FlagView& mark, bool dimmed,
                const Theme& theme);

}  // namespace velorn
