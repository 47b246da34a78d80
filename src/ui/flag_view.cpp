/*
 * Turns a country into what a picker row shows: a flag picture, a letter badge or nothing. The
 * letters are looked up in a packed list of codes, and the position found there is also the
 * picture's cell number in the flag atlas. The other functions work out where that cell lies,
 * which atlas suits a text height and which colour a badge gets.
 */
#include "ui/flag_view.hpp"

#include <algorithm>
#include <array>

#include "ui/server_picker_view.hpp"

namespace velorn {

FlagView flag_view(std::string_view country) {
    FlagView mark;
    mark.letters = flag_letters(country);
    if (mark.letters.empty()) return mark;
    const std::optional<std::size_t> picture =
        mark.letters.size() == 2 ? flag_picture(mark.letters) : std::nullopt;
    mark.kind = picture ? FlagKind::picture : FlagKind::badge;
    // The 0 for a badge only fills the field; drawing reads it for the picture kind alone.
    mark.picture = picture.value_or(0);
    return mark;
}

std::optional<std::size_t> flag_picture(std::string_view letters) {
    if (letters.size() != 2) return std::nullopt;
    // Binary search over two-letter codes packed without separators, so entry n starts at
    // character 2n. The codes must stay in ascending order, and in the order of the atlas cells,
    // since the entry number is returned as the picture.
    std::size_t low = 0, high = flag_picture_codes.size() / 2;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        const std::string_view code = flag_picture_codes.substr(middle * 2, 2);
        if (code == letters) return middle;
        if (code < letters)
            low = middle + 1;
        else
            high = middle;
    }
    return std::nullopt;
}

std::size_t FlagAtlasLayout::bytes() const {
    return static_cast<std::size_t>(width()) * static_cast<std::size_t>(height()) * 2;
}

FlagCell flag_cell(const FlagAtlasLayout& layout, std::size_t picture) {
    const auto columns = static_cast<std::size_t>(layout.columns);
    // Cells are numbered row by row: with ten columns, picture 23 is in column 3 of row 2, both
    // counted from 0.
    return FlagCell{.x = static_cast<int>(picture % columns) * layout.cell_width,
                    .y = static_cast<int>(picture / columns) * layout.cell_height,
                    .width = layout.cell_width,
                    .height = layout.cell_height};
}

std::size_t flag_atlas_for(float text_height) {
    // The first layout that is tall enough wins, so their order matters; the half pixel lets a
    // 20-pixel cell serve text 20.4 high. Taller text than any cell gets the last layout.
    for (std::size_t i = 0; i < flag_atlas_layouts.size(); ++i)
        if (static_cast<float>(flag_atlas_layouts[i].cell_height) + 0.5f >= text_height) return i;
    return flag_atlas_layouts.size() - 1;
}

BadgeColour badge_colour(std::string_view letters) {
    // Twelve hues, dark enough for white letters. A step in the second
    // letter moves three places round the wheel, one in the first seven.
    static constexpr std::array<BadgeColour, 12> palette = {{
        {176, 52, 52},
        {180, 98, 28},
        {146, 128, 22},
        {92, 138, 34},
        {38, 138, 66},
        {24, 128, 118},
        {26, 116, 160},
        {44, 84, 178},
        {90, 66, 178},
        {134, 56, 166},
        {166, 48, 126},
        {112, 102, 94},
    }};
    std::size_t index = 0;
    std::size_t weight = 7;
    for (char letter : letters.substr(0, 2)) {
        index += weight * static_cast<std::size_t>(letter - 'A' + 1);
        weight = 3;
    }
    // "DE" gives 7 * 4 + 3 * 5 = 43, and 43 % 12 picks entry 7.
    return palette[index % palette.size()];
}

}  // namespace velorn
