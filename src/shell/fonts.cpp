#include "shell/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <algorithm>

extern "C" const char velorn_font[], velorn_font_end[];

namespace velorn {

namespace {

// Latin, Latin-1 (« » ·), Cyrillic, general punctuation (— …), arrows, and
// U+FFFD, the mark drawn for what could not be shown. The compiled-in font is
// cut to these characters (velorn_font_unicodes in src/CMakeLists.txt), and
// keeps besides the superscript letters and digits by which FreeType's
// auto-hinter sizes the superscripts it draws; those are never loaded.
constexpr ImWchar replacement_mark = 0xFFFD;
constexpr ImWchar font_ranges[] = {0x0020,           0x00FF,           0x0400, 0x04FF,
                                   0x2000,           0x206F,           0x2190, 0x21FF,
                                   replacement_mark, replacement_mark, 0};

// ImGui sizes a font's lookup tables by its highest character: with U+FFFD
// in them they hold 65,534 entries each, about 390 KB a font, for a single
// glyph. The mark is ImGui's fallback glyph already, drawn for any character
// past the tables' end, so the tables stop at the highest ordinary character
// and U+FFFD is drawn by the fallback path at no cost.
void trim_lookup_tables(ImFont& font) {
    const ImFontGlyph* mark = font.FindGlyph(replacement_mark);
    if (!mark || mark->Codepoint != replacement_mark) return;
    font.FallbackGlyph = mark;
    font.FallbackAdvanceX = mark->AdvanceX;
    font.FallbackChar = replacement_mark;
    int end = 0;
    for (const ImFontGlyph& glyph : font.Glyphs)
        if (glyph.Codepoint != replacement_mark)
            end = std::max(end, static_cast<int>(glyph.Codepoint) + 1);
    // ImVector never shrinks its storage, so the tables are copied into
    // vectors of the right size.
    ImVector<float> advances;
    advances.resize(end);
    std::copy_n(font.IndexAdvanceX.Data, end, advances.Data);
    font.IndexAdvanceX.swap(advances);
    ImVector<ImWchar> lookup;
    lookup.resize(end);
    std::copy_n(font.IndexLookup.Data, end, lookup.Data);
    font.IndexLookup.swap(lookup);
}

}  // namespace

Theme load_fonts(float scale) {
    return load_fonts_from({velorn_font, static_cast<std::size_t>(velorn_font_end - velorn_font)},
                           scale);
}

Theme load_fonts_from(std::span<const char> file, float scale) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    ImFontConfig config;
    // The atlas copies the data all the same; release_font_sources frees the
    // copies once the glyphs are built.
    config.FontDataOwnedByAtlas = false;
    void* data = const_cast<char*>(file.data());
    const int size = static_cast<int>(file.size());
    // FreeType with light hinting draws the 12.5-point footer and the
    // headings crisper than the default stb_truetype builder, and unlike full
    // hinting keeps the glyphs' natural widths.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    Theme theme;
    theme.scale = scale;
    theme.body = atlas.AddFontFromMemoryTTF(data, size, 15.0f * scale, &config, font_ranges);
    theme.heading = atlas.AddFontFromMemoryTTF(data, size, 22.0f * scale, &config, font_ranges);
    theme.small = atlas.AddFontFromMemoryTTF(data, size, 12.5f * scale, &config, font_ranges);
    atlas.Build();
    for (ImFont* font : atlas.Fonts) trim_lookup_tables(*font);
    return theme;
}

void release_font_sources() {
    ImGui::GetIO().Fonts->ClearInputData();
}

}  // namespace velorn
