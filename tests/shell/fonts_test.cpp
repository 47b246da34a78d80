// The fonts the window draws with: every character the panel shows has its
// glyph, the replacement mark costs no lookup table of 65,536 entries, and
// the font compiled in draws exactly what the whole font it was cut from does.
#include "shell/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace velorn {
namespace {

struct FontContext {
    FontContext() { ImGui::CreateContext(); }
    ~FontContext() { ImGui::DestroyContext(); }
};

TEST(Fonts, DrawEveryShownCharacterAndTheMarkFromSmallTables) {
    FontContext context;
    const Theme theme = load_fonts(1.5f);
    EXPECT_EQ(theme.scale, 1.5f);
    for (const ImFont* font : {theme.body, theme.heading, theme.small}) {
        ASSERT_NE(font, nullptr);
        SCOPED_TRACE(font->FontSize);
        // The highest ordinary character ends the tables.
        EXPECT_LE(font->IndexLookup.Size, 0x2200);
        EXPECT_EQ(font->IndexAdvanceX.Size, font->IndexLookup.Size);
        struct Case {
            ImWchar shown;
            ImWchar drawn;
        } cases[] = {
            {u'A', u'A'},     {u'Ж', u'Ж'}, {u'«', u'«'},     {u'—', u'—'},
            {u'…', u'…'},     {u'→', u'→'}, {0xFFFD, 0xFFFD},  // the mark itself
            {0x4E2D, 0xFFFD},  // a character the font lacks, past the tables
            {0x0500, 0xFFFD},  // one inside the tables without a glyph
        };
        for (const Case& c : cases) {
            const ImFontGlyph* glyph = font->FindGlyph(c.shown);
            ASSERT_NE(glyph, nullptr) << c.shown;
            EXPECT_EQ(glyph->Codepoint, c.drawn) << c.shown;
        }
        const ImFontGlyph* mark = font->FindGlyph(0xFFFD);
        EXPECT_TRUE(mark->Visible);
        EXPECT_EQ(font->GetCharAdvance(0xFFFD), mark->AdvanceX);
        EXPECT_GT(mark->AdvanceX, 0.0f);
    }
}

TEST(Fonts, ReleasingTheSourcesKeepsTheGlyphs) {
    FontContext context;
    const Theme theme = load_fonts(1.0f);
    const ImVec2 before =
        theme.body->CalcTextSizeA(theme.body->FontSize, 1000, 0, "Служба \xEF\xBF\xBD");
    release_font_sources();
    EXPECT_TRUE(ImGui::GetIO().Fonts->ConfigData.empty());
    const ImVec2 after =
        theme.body->CalcTextSizeA(theme.body->FontSize, 1000, 0, "Служба \xEF\xBF\xBD");
    EXPECT_EQ(before.x, after.x);
    EXPECT_GT(after.x, 0.0f);
}

// One glyph as the atlas holds it: where it is drawn, how far it advances,
// and its coverage, row by row.
struct DrawnGlyph {
    unsigned codepoint;
    float advance, x0, y0, x1, y1;
    bool visible;
    std::vector<unsigned char> coverage;
    bool operator==(const DrawnGlyph&) const = default;
};

struct DrawnFont {
    float size, ascent, descent;
    std::vector<DrawnGlyph> glyphs;
};

std::vector<DrawnFont> draw_fonts(const std::function<Theme()>& load) {
    FontContext context;
    const Theme theme = load();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    std::vector<DrawnFont> fonts;
    for (const ImFont* font : {theme.body, theme.heading, theme.small}) {
        DrawnFont& drawn =
            fonts.emplace_back(DrawnFont{font->FontSize, font->Ascent, font->Descent, {}});
        for (const ImFontGlyph& glyph : font->Glyphs) {
            DrawnGlyph& out = drawn.glyphs.emplace_back(DrawnGlyph{glyph.Codepoint,
                                                                   glyph.AdvanceX,
                                                                   glyph.X0,
                                                                   glyph.Y0,
                                                                   glyph.X1,
                                                                   glyph.Y1,
                                                                   glyph.Visible != 0,
                                                                   {}});
            const int left = static_cast<int>(std::lround(glyph.U0 * width));
            const int right = static_cast<int>(std::lround(glyph.U1 * width));
            const int top = static_cast<int>(std::lround(glyph.V0 * height));
            const int bottom = static_cast<int>(std::lround(glyph.V1 * height));
            for (int y = top; y < bottom; ++y)
                out.coverage.insert(out.coverage.end(), pixels + y * width + left,
                                    pixels + y * width + right);
        }
    }
    return fonts;
}

TEST(Fonts, TheCompiledInCutDrawsAsTheWholeFontAtEveryScale) {
    std::ifstream in(VELORN_FONT_SOURCE, std::ios::binary);
    ASSERT_TRUE(in) << VELORN_FONT_SOURCE;
    const std::vector<char> whole{std::istreambuf_iterator<char>(in), {}};
    // The desktop's scales, and Game Mode's on the Deck's screen and docked
    // to a 2160-line one.
    for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f, 1.43f, 3.86f}) {
        SCOPED_TRACE(scale);
        const auto cut = draw_fonts([&] { return load_fonts(scale); });
        const auto expected = draw_fonts([&] { return load_fonts_from(whole, scale); });
        ASSERT_EQ(cut.size(), expected.size());
        for (std::size_t f = 0; f < cut.size(); ++f) {
            SCOPED_TRACE(expected[f].size);
            EXPECT_EQ(cut[f].size, expected[f].size);
            EXPECT_EQ(cut[f].ascent, expected[f].ascent);
            EXPECT_EQ(cut[f].descent, expected[f].descent);
            // The same characters (Latin, Cyrillic, punctuation, arrows and
            // the mark: well over 500), each drawn to the same pixels.
            ASSERT_EQ(cut[f].glyphs.size(), expected[f].glyphs.size());
            EXPECT_GT(cut[f].glyphs.size(), 500u);
            for (std::size_t g = 0; g < cut[f].glyphs.size(); ++g)
                ASSERT_TRUE(cut[f].glyphs[g] == expected[f].glyphs[g])
                    << "U+" << std::hex << expected[f].glyphs[g].codepoint;
        }
    }
}

}  // namespace
}  // namespace velorn
