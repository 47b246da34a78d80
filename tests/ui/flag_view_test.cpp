// What stands for a country in the picker, and the flag atlases' layout.
#include "ui/flag_view.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/server_picker_view.hpp"

namespace velorn {
namespace {

TEST(FlagView, PictureBadgeOrNothingFollowFlag) {
    struct Case {
        const char* country;
        FlagKind kind;
        const char* letters;
    } cases[] = {
        {"DE", FlagKind::picture, "DE"},   {"USA", FlagKind::picture, "US"},
        {"XX", FlagKind::badge, "XX"},  // no such country
        {"ZZ", FlagKind::badge, "ZZ"},  // the package's blank placeholder is not a picture
        {"D", FlagKind::badge, "D"},       {"dE", FlagKind::badge, "E"},
        {"\u00C4B", FlagKind::badge, "B"}, {"de", FlagKind::none, ""},
        {"1", FlagKind::none, ""},         {"", FlagKind::none, ""},
    };
    for (const Case& c : cases) {
        const FlagView mark = flag_view(c.country);
        EXPECT_EQ(mark.kind, c.kind) << c.country;
        EXPECT_EQ(mark.letters, c.letters) << c.country;
        if (mark.kind == FlagKind::picture) {
            EXPECT_EQ(flag_picture_codes.substr(mark.picture * 2, 2), c.letters) << c.country;
        }
    }
}

TEST(FlagAtlas, EveryPictureHasAFourByThreeCellInEachAtlas) {
    const std::size_t count = flag_picture_codes.size() / 2;
    ASSERT_GT(count, 200u);
    for (std::size_t i = 1; i < count; ++i)  // sorted and unique: looked up by bisection
        ASSERT_LT(flag_picture_codes.substr((i - 1) * 2, 2), flag_picture_codes.substr(i * 2, 2));
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(flag_picture(flag_picture_codes.substr(i * 2, 2)), i);

    ASSERT_EQ(flag_atlas_layouts.size(), 3u);
    for (const FlagAtlasLayout& layout : flag_atlas_layouts) {
        EXPECT_LE(std::abs(layout.cell_width * 3 - layout.cell_height * 4), 4)
            << layout.scale_percent;
        const FlagCell last = flag_cell(layout, count - 1);
        EXPECT_LE(last.x + last.width, layout.width()) << layout.scale_percent;
        EXPECT_LE(last.y + last.height, layout.height()) << layout.scale_percent;
        // Only one atlas is uploaded, at two bytes a pixel.
        EXPECT_LE(layout.bytes(), 1'000'000u) << layout.scale_percent;
    }
}

TEST(FlagAtlas, ChosenByTheTextHeight) {
    struct Case {
        float text_height;
        int scale_percent;
    } cases[] = {
        {15.0f, 100},   // the body text at scale 1
        {22.5f, 150},   // at 1.5
        {30.0f, 200},   // at 2
        {18.75f, 150},  // at 1.25: the next larger pictures, shrunk
        {45.0f, 200},   // at 3: the largest there is
        {10.0f, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flag_atlas_layouts[flag_atlas_for(c.text_height)].scale_percent, c.scale_percent)
            << c.text_height;
}

// How far apart the badge colours of two codes are (sum over red, green, blue).
int distance(const std::string& a, const std::string& b) {
    const BadgeColour x = badge_colour(a), y = badge_colour(b);
    return std::abs(x.r - y.r) + std::abs(x.g - y.g) + std::abs(x.b - y.b);
}

TEST(BadgeColour, CodesOneLetterApartLookDifferent) {
    for (char first = 'A'; first < 'Z'; ++first) {
        const char next = static_cast<char>(first + 1);
        EXPECT_GE(distance({first}, {next}), 100) << first;
        for (char second = 'A'; second <= 'Z'; ++second) {
            EXPECT_GE(distance({first, second}, {next, second}), 100) << first << second;
            EXPECT_GE(distance({second, first}, {second, next}), 100) << second << first;
        }
    }
}

}  // namespace
}  // namespace velorn
