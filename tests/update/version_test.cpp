/*
 * Tests how version() parses text into three numbers and how Version values compare. Each table
 * row gives a text with either the expected Version or nothing, and one test body takes the
 * matching branch. The order test then compares parsed values directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update/update.hpp"

namespace velorn {
namespace {

struct VersionCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits or
    // underscores.
    const char* name;
    std::string text;
    std::optional<Version> expected;  // nothing: "Некорректная версия"
};

class VersionText : public testing::TestWithParam<VersionCase> {};

TEST_P(VersionText, ReadsThreeUnsignedParts) {
    const auto parsed = version(GetParam().text);
    if (GetParam().expected) {
        // ASSERT ends the test here, so a failed parse is not dereferenced below.
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(*parsed, *GetParam().expected);
    } else {
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), "Некорректная версия");
    }
}

// The accepted rows allow one plus and extra leading zeros on a part; the value counts, not the
// number of digits. A part may reach 4294967295, the largest 32-bit unsigned number, so 4294967296
// is refused one step above it. The refused rows cover a wrong number of parts, empty parts, a
// sign without digits, a minus, and characters other than 0 to 9 around the digits.
INSTANTIATE_TEST_SUITE_P(Cases, VersionText,
                         testing::Values(VersionCase{"Plain", "0.1.8", Version{0, 1, 8}},
                                         VersionCase{"LeadingZeros", "01.2.3", Version{1, 2, 3}},
                                         VersionCase{"LeadingPlus", "+1.2.3", Version{1, 2, 3}},
                                         VersionCase{"PlusOnEveryPart", "+1.+2.+03",
                                                     Version{1, 2, 3}},
                                         VersionCase{"Largest", "4294967295.0.4294967295",
                                                     Version{4294967295u, 0, 4294967295u}},
                                         VersionCase{"ManyZeros", "0000000000004294967295.0.0",
                                                     Version{4294967295u, 0, 0}},
                                         VersionCase{"TwoParts", "1.2", std::nullopt},
                                         VersionCase{"FourParts", "1.2.3.4", std::nullopt},
                                         VersionCase{"Suffix", "1.2.3-beta", std::nullopt},
                                         VersionCase{"EmptyMiddle", "1..3", std::nullopt},
                                         VersionCase{"TrailingDot", "1.2.", std::nullopt},
                                         VersionCase{"LeadingDot", ".1.2", std::nullopt},
                                         VersionCase{"Overflow", "4294967296.0.0", std::nullopt},
                                         VersionCase{"LeadingLetter", "v1.2.3", std::nullopt},
                                         VersionCase{"LeadingSpace", " 1.2.3", std::nullopt},
                                         VersionCase{"TrailingSpace", "1.2.3 ", std::nullopt},
                                         VersionCase{"OnlyPlus", "+.2.3", std::nullopt},
                                         VersionCase{"OnlyMinus", "-.2.3", std::nullopt},
                                         VersionCase{"Negative", "-1.2.3", std::nullopt},
                                         VersionCase{"DoublePlus", "++1.2.3", std::nullopt},
                                         VersionCase{"NonAsciiDigit", "1.2.\xd9\xa3", std::nullopt},
                                         VersionCase{"Empty", "", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

TEST(VersionOrder, ComparesNumbersNotText) {
    // As text "0.10.0" would sort before "0.9.9", since '1' comes before '9'; as numbers 10 is
    // above 9.
    EXPECT_GT(*version("0.10.0"), *version("0.9.9"));
    // The first part decides: 1 beats 0 whatever the later parts hold.
    EXPECT_GT(*version("1.0.0"), *version("0.99.99"));
    EXPECT_EQ(*version("01.2.3"), *version("1.2.3"));
}

}  // namespace
}  // namespace velorn
