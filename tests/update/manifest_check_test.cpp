/*
 * Checks which verdict or error checked_manifest gives for a reply body, and which fault wins when
 * a body has several. A payload from payload_with() is signed and wrapped as JSON, sometimes
 * damaged on the way, then passed through checked_manifest, and outcome() turns the result into
 * one text to compare. ManifestCheck rows use the usual settings, while ManifestSettings rows
 * first alter their own copy. The expected texts pin the order of the checks, so moving a check
 * inside checked_manifest can fail rows whose input has two faults.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "manifest_fixture.hpp"
#include "update/base64.hpp"
#include "update/manifest.hpp"

namespace velorn::test {
namespace {

// manifest_payload_test.cpp instantiates ManifestCheck without a TEST_P of its own, so its rows
// run through this body and the two files must be linked into one program.
TEST_P(ManifestCheck, GivesTheFirstFailureOrTheVersionVerdict) {
    const std::string got = outcome(checked_manifest(GetParam().body, manifest_settings()));
    const std::string& expected = GetParam().expected;
    // For a JSON fault only the prefix and the presence of a line position are fixed; the parser's
    // wording in between may change without breaking the rows.
    if (expected.ends_with(": ")) {
        EXPECT_TRUE(got.starts_with(expected)) << got;
        EXPECT_NE(got.find(" at line "), std::string::npos) << got;
    } else {
        EXPECT_EQ(got, expected);
    }
}

// The texts are pasted in without JSON escaping. A row that inserts a backslash and an "n"
// therefore yields a valid JSON escape, which the parser turns into a real line break inside the
// Base64 text.
std::string manifest_of(const std::string& payload_base64, const std::string& signature_base64) {
    return R"({"payload":")" + payload_base64 + R"(","signature":")" + signature_base64 + R"("})";
}

// Signs the payload bytes themselves, not their Base64 text; the SignedBase64InsteadOfBytes row
// passes the encoded text here to show that such a signature is refused.
std::string signature_base64_of(const std::string& payload) {
    return base64_encoded(signature_der(manifest_key(), payload).value());
}

// A signed manifest whose Base64 texts went through `edit` afterwards.
std::string edited(const std::string& payload,
                   const std::function<void(std::string&)>& edit_payload,
                   const std::function<void(std::string&)>& edit_signature = {}) {
    // The signature is made from the untouched payload before either edit runs, so an edit damages
    // only the transport text. An empty function, such as keep, leaves its text as it is.
    std::string payload_base64 = base64_encoded(payload);
    std::string signature_base64 = signature_base64_of(payload);
    if (edit_payload) edit_payload(payload_base64);
    if (edit_signature) edit_signature(signature_base64);
    return manifest_of(payload_base64, signature_base64);
}

// Runs of "?" and ">" put "/" and "+" into the Base64 text; the length
// leaves two "=" of padding.
std::string payload_with_special_base64() {
    std::string payload =
        payload_with({{"note", quoted(std::string(5, '?') + std::string(5, '>'))}});
    while (payload.size() % 3 != 1) payload += ' ';
    // The added spaces follow the closing brace, where JSON allows whitespace, so the payload
    // still parses. A remainder of one byte encodes as two characters and "==", which
    // PayloadUnpadded cuts off.
    return payload;
}

// Only the version changes; the file name and URL still say 0.2.0. The rows that expect a version
// verdict thus rely on the check not comparing these with the version.
std::string version_body(const std::string& version) {
    return signed_body(payload_with({{"version", quoted(version)}}));
}

// Used by both tables below. GoogleTest evaluates the tables when it registers parameterized
// tests, after these objects have been initialised.
const std::string payload = payload_with();
const std::string special = payload_with_special_base64();
const auto keep = std::function<void(std::string&)>{};

// Several rows carry two faults to fix which is reported. BrokenAfterPayload has a readable
// payload, yet the later syntax error wins; PayloadBeforeSignature has bad padding and no
// signature, and the payload is named; UnsafeBeforeVersion has a wrong architecture and version
// "1.2", and safety comes first. SignatureRawRAndS is valid Base64 of 64 bytes that are not DER,
// so it counts as malformed rather than unconfirmed. Against the running 0.1.8, "+00.01.09" reads
// as 0.1.9 and is newer, while 0.0.99 is older. 4294967296 is 2^32, one more than an unsigned
// 32-bit part can hold.
INSTANTIATE_TEST_SUITE_P(
    Manifest, ManifestCheck,
    testing::Values(
        ManifestCase{"SignedNewer", signed_body(payload), newer},
        ManifestCase{"WhitespaceAround", " \n" + signed_body(payload) + "\t\r\n ", newer},
        ManifestCase{"OtherKeysIgnored",
                     R"({"channel":[1,{"a":null}],)" + signed_body(payload).substr(1), newer},
        ManifestCase{"NotJson", "{", "Манифест обновления: "},
        ManifestCase{"EmptyBody", "", "Манифест обновления: "},
        ManifestCase{"TextAfterTheValue", signed_body(payload) + " x", "Манифест обновления: "},
        ManifestCase{"BrokenAfterPayload", R"({"payload":"e30=", "signature":})",
                     "Манифест обновления: "},
        ManifestCase{"Array", "[" + signed_body(payload) + "]", "Нет payload"},
        ManifestCase{"String", R"("payload")", "Нет payload"},
        ManifestCase{"NoPayloadKey", R"({"signature":")" + signature_base64_of(payload) + R"("})",
                     "Нет payload"},
        ManifestCase{"PayloadNotString", R"({"payload":{},"signature":"AA=="})", "Нет payload"},
        ManifestCase{"PayloadNested", R"({"m":{"payload":"e30="},"signature":"AA=="})",
                     "Нет payload"},
        ManifestCase{"PayloadUnpadded",
                     edited(special, [](std::string& b) { b.resize(b.size() - 2); }),
                     "Некорректный payload"},
        ManifestCase{"PayloadLineBreak",
                     edited(payload, [](std::string& b) { b.insert(4, "\\n"); }),
                     "Некорректный payload"},
        ManifestCase{"PayloadUrlSafeSlash",
                     edited(special, [](std::string& b) { b[b.find('/')] = '_'; }),
                     "Некорректный payload"},
        ManifestCase{"PayloadUrlSafePlus",
                     edited(special, [](std::string& b) { b[b.find('+')] = '-'; }),
                     "Некорректный payload"},
        ManifestCase{"PayloadBeforeSignature", R"({"payload":"e30"})", "Некорректный payload"},
        ManifestCase{"NoSignatureKey", R"({"payload":")" + base64_encoded(payload) + R"("})",
                     "Нет signature"},
        ManifestCase{"SignatureNumber",
                     R"({"payload":")" + base64_encoded(payload) + R"(","signature":3045})",
                     "Нет signature"},
        ManifestCase{"SignatureTruncated",
                     edited(payload, keep, [](std::string& b) { b.pop_back(); }),
                     "Некорректная подпись"},
        ManifestCase{"SignatureLineBreak",
                     edited(payload, keep, [](std::string& b) { b.insert(8, "\\r\\n"); }),
                     "Некорректная подпись"},
        ManifestCase{"SignatureUrlSafe", edited(payload, keep, [](std::string& b) { b[0] = '-'; }),
                     "Некорректная подпись"},
        ManifestCase{"SignatureRawRAndS",
                     manifest_of(base64_encoded(payload), base64_encoded(std::string(64, '\x01'))),
                     "Некорректная подпись"},
        ManifestCase{"SignatureEmpty", manifest_of(base64_encoded(payload), ""),
                     "Некорректная подпись"},
        ManifestCase{"PayloadChangedAfterSigning",
                     manifest_of(base64_encoded(payload_with({{"version", quoted("0.3.0")}})),
                                 signature_base64_of(payload)),
                     "Подпись обновления не подтверждена"},
        ManifestCase{
            "SignedBase64InsteadOfBytes",
            manifest_of(base64_encoded(payload), signature_base64_of(base64_encoded(payload))),
            "Подпись обновления не подтверждена"},
        ManifestCase{"UnsafeBeforeVersion",
                     signed_body(payload_with({{"version", quoted("1.2")},
                                               {"architecture", quoted("amd64")}})),
                     "Обновление отклонено проверкой безопасности"},
        ManifestCase{"SameVersion", version_body("0.1.8"), not_newer},
        ManifestCase{"NextPatch", version_body("0.1.9"), newer},
        ManifestCase{"NextMinor", version_body("0.2.0"), newer},
        ManifestCase{"NextMajor", version_body("1.0.0"), newer},
        ManifestCase{"PreviousPatch", version_body("0.1.7"), not_newer},
        ManifestCase{"OlderWithLargerPatch", version_body("0.0.99"), not_newer},
        ManifestCase{"LeadingZerosAndPlus", version_body("+00.01.09"), newer},
        ManifestCase{"VersionTwoParts", version_body("1.2"), "Некорректная версия"},
        ManifestCase{"VersionFourParts", version_body("1.2.3.4"), "Некорректная версия"},
        ManifestCase{"VersionSuffix", version_body("1.2.3-beta"), "Некорректная версия"},
        ManifestCase{"VersionEmptyPart", version_body("1..3"), "Некорректная версия"},
        ManifestCase{"VersionOverflow", version_body("4294967296.0.0"), "Некорректная версия"},
        ManifestCase{"VersionLetterFirst", version_body("v1.2.3"), "Некорректная версия"},
        ManifestCase{"VersionSpaceFirst", version_body(" 1.2.3"), "Некорректная версия"},
        ManifestCase{"VersionTrailingDot", version_body("1.2."), "Некорректная версия"}),
    case_name);

// Rows whose build settings differ from the usual ones.
struct SettingsCase {
    const char* name;
    // Applied to a fresh copy of the usual settings before the check runs.
    std::function<void(UpdateSettings&)> change;
    std::string body;
    // Compared whole; the rule for texts ending in ": " does not apply in this table.
    std::string expected;
};

class ManifestSettings : public testing::TestWithParam<SettingsCase> {};

TEST_P(ManifestSettings, GivesTheFirstFailureOrTheVersionVerdict) {
    // manifest_settings() returns by value, so one row's change cannot reach another row.
    UpdateSettings settings = manifest_settings();
    GetParam().change(settings);
    EXPECT_EQ(outcome(checked_manifest(GetParam().body, settings)), GetParam().expected);
}

// Cuts eight characters out of the PEM text so that it no longer reads as a key. The text must be
// at least 40 characters long, or erase throws.
void corrupt_key(UpdateSettings& settings) {
    settings.public_key_pem.erase(40, 8);
}

// Three rows fix where the key is read: a signature with broken Base64 is reported before the bad
// key, but the bad key is reported before a signature that decodes and is not DER. OtherKey is
// readable yet did not sign the payload, so the signature is unconfirmed. NumericComparison sets
// 0.10.0 against 0.9.9, which a comparison as text would put the wrong way round, since "1" sorts
// before "9".
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestSettings,
    testing::Values(
        SettingsCase{"KeyUnreadable", corrupt_key, signed_body(payload),
                     "Некорректный ключ обновлений"},
        SettingsCase{"KeyAfterSignatureBase64", corrupt_key,
                     edited(payload, keep, [](std::string& b) { b.pop_back(); }),
                     "Некорректная подпись"},
        SettingsCase{"KeyBeforeSignatureDer", corrupt_key,
                     manifest_of(base64_encoded(payload), base64_encoded(std::string(64, '\1'))),
                     "Некорректный ключ обновлений"},
        SettingsCase{
            "OtherKey",
            [](UpdateSettings& s) { s.public_key_pem = public_key_pem(new_signing_key().value()); },
            signed_body(payload), "Подпись обновления не подтверждена"},
        SettingsCase{"NumericComparison", [](UpdateSettings& s) { s.running_version = "0.9.9"; },
                     version_body("0.10.0"), newer},
        SettingsCase{"RunningVersionMalformed",
                     [](UpdateSettings& s) { s.running_version = "0.1"; }, signed_body(payload),
                     "Некорректная версия"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ManifestCheckResult, CarriesTheSignedFieldsUnchanged) {
    // The values show that nothing is normalised: the uppercase digest keeps its case, and
    // min_daemon_version passes through although it is no version at all.
    const auto checked =
        checked_manifest(signed_body(payload_with({{"sha256", quoted(std::string(64, 'F'))},
                                                   {"size", "250000000"},
                                                   {"min_daemon_version", quoted("not checked")}})),
                         manifest_settings());
    ASSERT_TRUE(checked.ok()) << checked.error();
    // An ok result may still be empty when nothing is newer, so both levels are asserted before
    // the double dereference below.
    ASSERT_TRUE(checked->has_value());
    const Update expected{"0.2.0",
                          "x86_64",
                          "Velorn-Linux-0.2.0-x86_64.AppImage",
                          "https://updates.example.test/updates/linux/"
                          "Velorn-Linux-0.2.0-x86_64.AppImage",
                          250'000'000,
                          std::string(64, 'F'),
                          "not checked"};
    EXPECT_EQ(**checked, expected);
}

}  // namespace
}  // namespace velorn::test
