// The fonts the window draws with: every character the panel shows has its
// glyph, and the replacement mark costs no lookup table of 65,536 entries.
#include "shell/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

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

}  // namespace
}  // namespace velorn
