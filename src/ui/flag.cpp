#include "ui/flag.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace velorn {

namespace {

constexpr int rows_channel = 0;
constexpr int flags_channel = 1;

// Disabled text is the normal text colour made darker; a dimmed mark is
// darkened by the same ratio.
float dim_factor(bool dimmed) {
    if (!dimmed) return 1.0f;
    const ImVec4* colours = ImGui::GetStyle().Colors;
    const ImVec4 text = colours[ImGuiCol_Text];
    const ImVec4 disabled = colours[ImGuiCol_TextDisabled];
    const float lit = text.x + text.y + text.z;
    if (lit <= 0.0f) return 1.0f;
    return std::clamp((disabled.x + disabled.y + disabled.z) / lit, 0.0f, 1.0f);
}

ImU32 grey(float level) {
    return ImGui::GetColorU32(ImVec4(level, level, level, 1.0f));
}

float draw_picture(ImDrawList* draw, const ImVec2& at, std::size_t picture, float dim,
                   const FlagPictures& pictures) {
    const FlagAtlasLayout& layout = flag_atlas_layouts[pictures.atlas];
    const FlagCell cell = flag_cell(layout, picture);
    const float line = ImGui::GetTextLineHeight();
    // At the scale the atlas was made for, the picture is drawn pixel for
    // pixel; otherwise it is scaled to the line, sampled half a texel inside
    // its cell so that no neighbour bleeds in.
    const bool native = std::abs(static_cast<float>(cell.height) - line) < 1.0f;
    const float height = native ? static_cast<float>(cell.height) : line;
    const float width = native ? static_cast<float>(cell.width) : std::round(line * 4.0f / 3.0f);
    const float inset = native ? 0.0f : 0.5f;
    const ImVec2 top_left(std::round(at.x), std::round(at.y + (line - height) / 2));
    const float atlas_width = static_cast<float>(layout.width());
    const float atlas_height = static_cast<float>(layout.height());
    const bool layered = draw->_Splitter._Count == 2;
    if (layered) draw->ChannelsSetCurrent(flags_channel);
    draw->AddImage(pictures.texture, top_left, ImVec2(top_left.x + width, top_left.y + height),
                   ImVec2((cell.x + inset) / atlas_width, (cell.y + inset) / atlas_height),
                   ImVec2((cell.x + cell.width - inset) / atlas_width,
                          (cell.y + cell.height - inset) / atlas_height),
                   grey(dim));
    if (layered) draw->ChannelsSetCurrent(rows_channel);
    return width;
}

// The flag as a small badge of its letters, for codes without a picture.
float draw_badge(ImDrawList* draw, const ImVec2& at, const std::string& letters, float dim,
                 const Theme& theme) {
    ImFont* font = theme.small;
    const float font_size = font->FontSize;
    const ImVec2 text = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, letters.c_str());
    const float pad = 3.0f * theme.scale;
    const float width =
        std::max(text.x, font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, "WW").x) + 2 * pad;
    const float height = ImGui::GetTextLineHeight();
    const BadgeColour fill = badge_colour(letters);
    draw->AddRectFilled(at, ImVec2(at.x + width, at.y + height),
                        ImGui::GetColorU32(ImVec4(fill.r * dim / 255, fill.g * dim / 255,
                                                  fill.b * dim / 255, 1.0f)),
                        3.0f * theme.scale);
    const ImVec2 text_at(at.x + (width - text.x) / 2, at.y + (height - text.y) / 2);
    draw->AddText(font, font_size, text_at, grey(dim), letters.c_str());
    return width;
}

}  // namespace

void begin_flag_layer(ImDrawList* draw) {
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(rows_channel);
}

void end_flag_layer(ImDrawList* draw) {
    draw->ChannelsMerge();
}

float draw_flag(ImDrawList* draw, const ImVec2& at, const FlagView& mark, bool dimmed,
                const Theme& theme, const FlagPictures& pictures) {
    const float dim = dim_factor(dimmed);
    switch (mark.kind) {
        case FlagKind::none:
            return 0.0f;
        case FlagKind::picture:
            if (pictures.texture) return draw_picture(draw, at, mark.picture, dim, pictures);
            break;  // no atlas on this screen: the badge stands in
        case FlagKind::badge:
            break;
    }
    return draw_badge(draw, at, mark.letters, dim, theme);
}

}  // namespace velorn
