/*
 * Feeds the manifest check payloads that differ from the fixture's in one field and compares the
 * outcome with either the safety refusal or the text for a newer release. The helpers override a
 * single key and sign the result afterwards, so a refused row is about the field's value, not
 * about a broken signature. The table sets values just inside a rule beside values just outside
 * it.
 */
#include <gtest/gtest.h>

#include <string>

#include "manifest_fixture.hpp"

namespace velorn::test {
namespace {

// The refused rows share this one text, so a row shows that a value is refused but not which rule
// refused it.
const std::string refused = "Обновление отклонено проверкой безопасности";

// `value` goes in as raw JSON: sizes are passed bare, as numbers, while strings have to come
// through quoted() first.
ManifestCase with(const char* name, const std::string& key, const std::string& value,
                  const std::string& expected) {
    return {name, signed_body(payload_with({{key, value}})), expected};
}

ManifestCase url(const char* name, const std::string& value, const std::string& expected) {
    return with(name, "url", quoted(value), expected);
}

ManifestCase file(const char* name, const std::string& value, const std::string& expected) {
    return with(name, "file", quoted(value), expected);
}

// The size bounds are inclusive: 1000000 passes and 999999 does not. FileSharesTheDash has 28
// characters, one fewer than «Velorn-Linux-» (13) and «-x86_64.AppImage» (16) together, so prefix
// and suffix may overlap on one dash. UrlLongerHost begins with the whole allowed origin, which
// shows that the comparison has to reach past the host's last letter.
INSTANTIATE_TEST_SUITE_P(
    Safety, ManifestCheck,
    testing::Values(
        with("SizeBelowLowest", "size", "999999", refused),
        with("SizeLowest", "size", "1000000", newer),
        with("SizeHighest", "size", "250000000", newer),
        with("SizeAboveHighest", "size", "250000001", refused),
        with("SizeZero", "size", "0", refused),
        with("Sha256Short", "sha256", quoted(std::string(63, 'a')), refused),
        with("Sha256Long", "sha256", quoted(std::string(65, 'a')), refused),
        with("Sha256UpperCase", "sha256", quoted(std::string(64, 'A')), newer),
        with("ArchitectureUpperCase", "architecture", quoted("X86_64"), refused),
        with("ArchitectureAmd64", "architecture", quoted("amd64"), refused),
        with("ArchitectureTrailingSpace", "architecture", quoted("x86_64 "), refused),
        file("FileSharesTheDash", "Velorn-Linux-x86_64.AppImage", newer),
        file("FileWithoutArchitecture", "Velorn-Linux-0.2.0.AppImage", refused),
        file("FileOtherPrefix", "velorn-Linux-0.2.0-x86_64.AppImage", refused),
        file("FileWithSlash", "Velorn-Linux-/../../.bashrc-x86_64.AppImage", refused),
        file("FileWithNul", "Velorn-Linux-\\u0000-x86_64.AppImage", refused),
        file("FileWithLineBreak", "Velorn-Linux-\\n-x86_64.AppImage", refused),
        file("FileWithDelete", "Velorn-Linux-\\u007f-x86_64.AppImage", refused),
        file("FileWithNonAscii", "Velorn-Linux-версия-x86_64.AppImage", newer),
        url("UrlOnMirror", "https://mirror.example.test/updates/linux/a", newer),
        url("UrlPlainHttp", "http://updates.example.test/updates/linux/a", refused),
        url("UrlUpperCaseScheme", "HTTPS://updates.example.test/updates/linux/a", refused),
        url("UrlOtherHost", "https://evil.example.test/updates/linux/a", refused),
        url("UrlLongerHost", "https://updates.example.test.evil.test/updates/linux/a", refused),
        url("UrlOtherPort", "https://updates.example.test:8443/updates/linux/a", refused),
        url("UrlOtherPath", "https://updates.example.test/updates/windows/a", refused),
        url("UrlWithoutFinalSlash", "https://updates.example.test/updates/linux", refused)),
    case_name);

}  // namespace
}  // namespace velorn::test
