/*
 * Adds rows to the ManifestCheck table for faults inside the signed payload, and tests that
 * update_payload_json and update_from_payload are inverse. The rows are signed after their payload
 * is altered, so the signature holds and the verdict comes from reading the payload or from the
 * checks after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest_fixture.hpp"
#include "update/update_payload.hpp"

namespace velorn::test {
namespace {

const std::string invalid = "Некорректный манифест";

// The usual payload with `member` written once more in front of the others.
std::string with_first_member(const std::string& member) {
    // Position 1 is just after the opening brace, giving {"version":"0.2.0","version":"0.2.0",...
    // for example. Both copies hold the same value, so the repetition alone is the fault.
    return payload_with().insert(1, member + ",");
}

// 18446744073709551615 is 2^64-1, the largest size that can be read, so it gets as far as the
// safety check; one more is already an invalid manifest. 1000000.0 and 1e6 equal a whole number
// but are refused for how they are written.
std::vector<ManifestCase> payload_cases() {
    std::vector<ManifestCase> cases = {
        {"ExtraKeysIgnored", signed_body(payload_with({{"notes", R"({"a":[1,2.5e3,null]})"}})),
         newer},
        {"WhitespaceAfterObject", signed_body(payload_with() + " \n\t"), newer},
        {"LargestSizeReadsThenFailsSafety",
         signed_body(payload_with({{"size", "18446744073709551615"}})),
         "Обновление отклонено проверкой безопасности"},
        {"DuplicateVersion", signed_body(with_first_member(R"("version":"0.2.0")")), invalid},
        {"DuplicateSize", signed_body(with_first_member(R"("size":1000000)")), invalid},
        {"SizeAsText", signed_body(payload_with({{"size", quoted("1000000")}})), invalid},
        {"SizeNegative", signed_body(payload_with({{"size", "-1"}})), invalid},
        {"SizeFraction", signed_body(payload_with({{"size", "1000000.0"}})), invalid},
        {"SizeExponent", signed_body(payload_with({{"size", "1e6"}})), invalid},
        {"SizeAboveU64", signed_body(payload_with({{"size", "18446744073709551616"}})), invalid},
        {"SizeNull", signed_body(payload_with({{"size", "null"}})), invalid},
        {"VersionNumber", signed_body(payload_with({{"version", "1"}})), invalid},
        {"FileArray", signed_body(payload_with({{"file", "[]"}})), invalid},
        {"TextAfterObject", signed_body(payload_with() + " {}"), invalid},
        {"ArrayPayload", signed_body("[" + payload_with() + "]"), invalid},
        {"NotJson", signed_body("version=0.2.0"), invalid},
        {"EmptyPayload", signed_body(""), invalid},
        {"NotUtf8", signed_body(payload_with({{"min_daemon_version", quoted("\xff")}})), invalid},
    };
    // An empty value makes payload_with() drop the member, so these rows show that all seven keys
    // are required.
    for (const char* key :
         {"version", "architecture", "file", "url", "size", "sha256", "min_daemon_version"}) {
        cases.push_back(
            {std::string("Missing_") + key, signed_body(payload_with({{key, ""}})), invalid});
    }
    return cases;
}

// case_name uses the row's name as the test name, so names must be unique within the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Payload, ManifestCheck, testing::ValuesIn(payload_cases()), case_name);

TEST(UpdatePayload, WritesWhatItReads) {
    // No safety check runs here, so the fields can hold quotes, backslashes, control characters
    // and non-ASCII text to exercise the escaping.
    const Update update{"+1.2.3",
                        "x86_64",
                        "Velorn-Linux-\"q\"\\-x86_64.AppImage",
                        "https://h/updates/linux/a?b=c&d=\u00e9",
                        18446744073709551615u,
                        std::string("\x01\x1f\n\t", 4),
                        "Версия «1»"};
    const std::string written = update_payload_json(update);
    // The digest field holds a real line break, which must come out escaped.
    EXPECT_EQ(written.find('\n'), std::string::npos) << written;
    const auto read = update_from_payload(written);
    ASSERT_TRUE(read.ok()) << written;
    EXPECT_EQ(*read, update);
}

}  // namespace
}  // namespace velorn::test
