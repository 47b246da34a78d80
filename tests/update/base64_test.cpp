/*
 * Holds the decoder to one accepted spelling for each byte string and checks the encoder against
 * it. A table of short texts covers padding, foreign characters and stray bits, each expecting
 * either exact bytes or a refusal. Round trips then feed the encoder's output back to the decoder,
 * first for every length from 0 to 259 bytes and then for a text of over four million characters.
 * That long text is also damaged on both sides of a piece boundary, where each half could look
 * valid by itself.
 */
#include "update/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velorn {
namespace {

struct DecodeCase {
    const char* name;
    std::string text;
    // No value means the text must be refused. That differs from an empty string, which is the
    // correct result for the empty text.
    std::optional<std::string> bytes;
};

class Base64Decode : public testing::TestWithParam<DecodeCase> {};

// Comparing the whole optional checks acceptance and content at once.
TEST_P(Base64Decode, AcceptsOnlyTheCanonicalForm) {
    EXPECT_EQ(base64_decoded(GetParam().text), GetParam().bytes);
}

// Bits that padding leaves over must be zero. In "Zg==" the g is 32, binary 100000, and its last
// four bits are unused; "Zh==" has 100001 there and would give the same byte "f", so it is refused
// as a second spelling. With one pad two bits are left over, and the 9 in "Zm9=" is 61, binary
// 111101, so they are not zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Decode,
    testing::Values(DecodeCase{"Empty", "", std::string()},
                    DecodeCase{"NoPadding", "Zm9vYmFy", std::string("foobar")},
                    DecodeCase{"OnePad", "Zm9vYmE=", std::string("fooba")},
                    DecodeCase{"TwoPads", "Zm9vYg==", std::string("foob")},
                    DecodeCase{"PlusAndSlash", "+/+/", std::string("\xfb\xff\xbf")},
                    DecodeCase{"AllBitsAndNul", "AP8=", std::string("\0\xff", 2)},
                    DecodeCase{"PaddingLeftOut", "Zm9vYg", std::nullopt},
                    DecodeCase{"OnePadTooFew", "Zm9vYg=", std::nullopt},
                    DecodeCase{"ThreePads", "Zm9v====", std::nullopt},
                    DecodeCase{"OnlyPadding", "====", std::nullopt},
                    DecodeCase{"PadInTheMiddle", "Zg==Zm9v", std::nullopt},
                    DecodeCase{"LineBreak", "Zm9v\nYmFy", std::nullopt},
                    DecodeCase{"TrailingLineBreak", "Zm9vYmFy\n", std::nullopt},
                    DecodeCase{"Space", "Zm9v YmFy", std::nullopt},
                    DecodeCase{"UrlSafeMinus", "-_-_", std::nullopt},
                    DecodeCase{"UrlSafeUnderscore", "ab_=", std::nullopt},
                    DecodeCase{"NonZeroBitsBeforeTwoPads", "Zh==", std::nullopt},
                    DecodeCase{"NonZeroBitsBeforeOnePad", "Zm9=", std::nullopt},
                    DecodeCase{"NulCharacter", std::string("Zm9\0", 4), std::nullopt},
                    DecodeCase{"HighByte", "Zm9\xc3", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(Base64, EncodingRoundTripsEveryTailLength) {
    std::string bytes;
    // The text is checked before the next byte is added, so the lengths run from 0 to 259 and each
    // remainder modulo 3 occurs many times.
    for (int i = 0; i < 260; ++i) {
        const std::string text = base64_encoded(bytes);
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64_decoded(text), bytes) << text;
        // 37 is odd, so the first 256 steps produce each byte value exactly once.
        bytes.push_back(static_cast<char>(i * 37));
    }
    EXPECT_EQ(base64_encoded("fooba"), "Zm9vYmE=");
    EXPECT_EQ(base64_encoded("foob"), "Zm9vYg==");
}

// Texts longer than OpenSSL takes at once go through in pieces; the
// strictness holds at the seam too.
TEST(Base64, LongTextsDecodeAcrossPieces) {
    // 3 * 2^20 bytes encode to exactly 4 * 2^20 characters without padding. The 4 bytes after them
    // add two more groups, 8 characters, so the text runs on past the seam.
    std::string bytes(3 * (1 << 20) + 4, '\0');
    // The first term alone would repeat every 256 bytes; the shift term moves the pattern on every
    // 512.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    const std::string text = base64_encoded(bytes);
    EXPECT_EQ(text.size(), (4u << 20) + 8);
    EXPECT_EQ(base64_decoded(text), bytes);

    const std::size_t seam = 4 << 20;
    std::string padded_at_seam = text;
    // Replaces the last group before the seam with one that is valid at the end of a text. A
    // decoder that checked each piece by itself would accept it, though more text follows.
    padded_at_seam.replace(seam - 4, 4, "Zg==");
    EXPECT_EQ(base64_decoded(padded_at_seam), std::nullopt);
    std::string space_after_seam = text;
    space_after_seam[seam] = ' ';
    EXPECT_EQ(base64_decoded(space_after_seam), std::nullopt);
}

}  // namespace
}  // namespace velorn
