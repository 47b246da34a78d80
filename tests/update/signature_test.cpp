/*
 * Tests the signature code from the bytes up: first which encodings der_signature takes, then
 * whether verify_signature ties a signature to its message and key, then which PEM texts
 * update_public_key takes. The encoding cases are assembled by hand from small DER helpers and
 * need no key. The other two tests generate fresh keys on each run, so they compare outcomes and
 * error texts, not fixed signatures.
 */
#include "update/signature.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "update/release_signing.hpp"

namespace velorn {
namespace {

// DER pieces, written out so each case shows the bytes it is about.
std::string der_integer(const std::string& content) {
    // Tag, a single length byte, then the content. The short form of the length holds only up to
    // 127 bytes; the longest content here is a sequence of two 33-byte integers, 2 * (2 + 33) =
    // 70. Nothing is padded or checked, so a case can build an integer that is malformed on
    // purpose.
    return std::string("\x02", 1) + static_cast<char>(content.size()) + content;
}
std::string der_sequence(const std::string& content) {
    return std::string("\x30", 1) + static_cast<char>(content.size()) + content;
}

// The order n of the P-256 group; r and s must lie from 1 to n - 1. The length is given explicitly
// because the value contains zero bytes, at the first of which a plain string literal would end.
const std::string group_order(
    "\xff\xff\xff\xff\x00\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff"
    "\xbc\xe6\xfa\xad\xa7\x17\x9e\x84\xf3\xb9\xca\xc2\xfc\x63\x25\x51",
    32);
// Replaces the last byte, 0x51, by 0x50, which gives n - 1, the largest scalar allowed. It has to
// stand below `group_order`, since objects in one source file are initialised from top to bottom.
const std::string order_minus_one = group_order.substr(0, 31) + "\x50";
const std::string one("\x01", 1);

struct DerCase {
    const char* name;
    std::string der;
    bool accepted;
};

class DerSignatureForm : public testing::TestWithParam<DerCase> {};

TEST_P(DerSignatureForm, AcceptsOnlyStrictDer) {
    const auto parsed = der_signature(GetParam().der);
    EXPECT_EQ(parsed.ok(), GetParam().accepted);
    if (!parsed.ok()) {
        EXPECT_EQ(parsed.error(), "Некорректная подпись");
    }
}

// A DER integer is signed, so a first byte of 0x80 or more needs a zero before it: 00 80 is
// accepted, 81 alone is negative, and 00 01 has a zero it does not need. RAbove32Bytes is 01 and
// 32 zeros, 33 significant bytes. LongFormLength writes 6 as 81 06, though DER demands the short
// form below 128. SequenceLongerThanInput drops the last of 8 bytes while the length still says 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, DerSignatureForm,
    testing::Values(
        DerCase{"SmallestScalars", der_sequence(der_integer(one) + der_integer(one)), true},
        DerCase{"LargestScalars",
                der_sequence(der_integer(std::string(1, '\0') + order_minus_one) +
                             der_integer(std::string(1, '\0') + order_minus_one)),
                true},
        DerCase{"PaddedHighBit",
                der_sequence(der_integer(std::string("\x00\x80", 2)) + der_integer(one)), true},
        DerCase{"RawRAndS", std::string(31, '\0') + one + std::string(31, '\0') + one, false},
        DerCase{"Empty", "", false},
        DerCase{"RZero", der_sequence(der_integer(std::string(1, '\0')) + der_integer(one)), false},
        DerCase{"SZero", der_sequence(der_integer(one) + der_integer(std::string(1, '\0'))), false},
        DerCase{"REqualsOrder",
                der_sequence(der_integer(std::string(1, '\0') + group_order) + der_integer(one)),
                false},
        DerCase{"SEqualsOrder",
                der_sequence(der_integer(one) + der_integer(std::string(1, '\0') + group_order)),
                false},
        DerCase{"RAbove32Bytes",
                der_sequence(der_integer(one + std::string(32, '\0')) + der_integer(one)), false},
        DerCase{"NonMinimalLeadingZero",
                der_sequence(der_integer(std::string("\x00\x01", 2)) + der_integer(one)), false},
        DerCase{"NegativeR", der_sequence(der_integer("\x81") + der_integer(one)), false},
        DerCase{"EmptyInteger", der_sequence(der_integer("") + der_integer(one)), false},
        DerCase{"OneInteger", der_sequence(der_integer(one)), false},
        DerCase{"ThreeIntegers",
                der_sequence(der_integer(one) + der_integer(one) + der_integer(one)), false},
        DerCase{"ByteAfterSequence",
                der_sequence(der_integer(one) + der_integer(one)) + std::string(1, '\0'), false},
        DerCase{"ByteInsideSequence",
                der_sequence(der_integer(one) + der_integer(one) + std::string(1, '\0')), false},
        DerCase{"LongFormLength",
                std::string("\x30\x81\x06", 3) + der_integer(one) + der_integer(one), false},
        DerCase{"SequenceLongerThanInput",
                der_sequence(der_integer(one) + der_integer(one)).substr(0, 7), false},
        DerCase{"IntegerTaggedAsOctets",
                der_sequence(std::string("\x04\x01\x01", 3) + der_integer(one)), false},
        DerCase{"SetInsteadOfSequence",
                std::string("\x31\x06", 2) + der_integer(one) + der_integer(one), false}),
    [](const auto& info) { return info.param.name; });

TEST(SignatureVerify, AcceptsOwnSignatureAndRefusesAnyChangedByte) {
    const auto key = new_signing_key();
    ASSERT_TRUE(key.ok());
    const auto public_key = update_public_key(public_key_pem(*key));
    ASSERT_TRUE(public_key.ok()) << public_key.error();
    const std::string message = "{\"version\":\"0.2.0\"}";
    auto der = signature_der(*key, message);
    ASSERT_TRUE(der.ok());
    const auto signature = der_signature(*der);
    ASSERT_TRUE(signature.ok());
    EXPECT_TRUE(verify_signature(*public_key, *signature, message).ok());

    // Flips the lowest bit of one byte at a time, always starting from the intact message, so each
    // position is shown to be covered by the signature.
    for (std::size_t i = 0; i < message.size(); ++i) {
        std::string changed = message;
        changed[i] ^= 0x01;
        const auto verified = verify_signature(*public_key, *signature, changed);
        ASSERT_FALSE(verified.ok()) << i;
        EXPECT_EQ(verified.error(), "Подпись обновления не подтверждена");
    }
    // Here the message is unchanged and only the key differs, which the loop above does not cover.
    const auto other_key = new_signing_key();
    ASSERT_TRUE(other_key.ok());
    const auto other_public = update_public_key(public_key_pem(*other_key));
    EXPECT_FALSE(verify_signature(*other_public, *signature, message).ok());
}

// OpenSSL's call takes a variable list of arguments that depends on the algorithm: "EC" expects a
// curve name, "ED25519" expects none. A null `curve` selects the second form.
std::string generated_public_pem(const char* algorithm, const char* curve) {
    SigningKey key(curve ? EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm, curve)
                         : EVP_PKEY_Q_keygen(nullptr, nullptr, algorithm));
    return key ? public_key_pem(key) : std::string();
}

TEST(UpdatePublicKey, TakesOnlyP256PublicKeys) {
    const auto key = new_signing_key();
    ASSERT_TRUE(key.ok());
    EXPECT_TRUE(update_public_key(public_key_pem(*key)).ok());

    const std::string p384 = generated_public_pem("EC", "P-384");
    const std::string ed25519 = generated_public_pem("ED25519", nullptr);
    // generated_public_pem returns an empty string when OpenSSL cannot make the key. Such a string
    // would be refused below as well, and the case would pass without having tried the other
    // algorithm.
    ASSERT_FALSE(p384.empty());
    ASSERT_FALSE(ed25519.empty());
    // The private key belongs to the right curve and is refused only for being private; the last
    // entry is a good public key cut off after 100 characters.
    const std::string refused[] = {
        "", "not a key", p384, ed25519, private_key_pem(*key), public_key_pem(*key).substr(0, 100)};
    for (const auto& pem : refused) {
        const auto parsed = update_public_key(pem);
        ASSERT_FALSE(parsed.ok()) << pem;
        EXPECT_EQ(parsed.error(), "Некорректный ключ обновлений");
    }
}

}  // namespace
}  // namespace velorn
