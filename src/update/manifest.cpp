/*
 * Turns the downloaded manifest body into an update to offer, as a chain of steps in which the
 * first failure ends the work. The JSON is read into two optional strings, the payload is decoded
 * and checked against its signature, and only then is it parsed as a release description. The
 * safety rules and the version comparison come last, on that parsed release. Nothing is kept
 * between calls; each step hands its result to the next.
 */
#include "update/manifest.hpp"

#include <string>

#include "update/base64.hpp"
#include "update/safety.hpp"
#include "update/signature.hpp"
#include "update/update_payload.hpp"
#include "velorn/json_reader.hpp"

namespace velorn {

namespace {

// The two string members of the manifest; nothing when the member is missing
// or not a string. A repeated key counts as its last occurrence.
struct ManifestStrings {
    std::optional<std::string> payload;
    std::optional<std::string> signature;
};

Result<void> read_member(json::Reader& reader, std::optional<std::string>& slot) {
    auto kind = reader.peek_kind();
    if (!kind) return Failure{kind.error()};
    // Clearing comes before the kind check, so a later non-string duplicate also erases an earlier
    // string: {"payload":"QQ==","payload":1} leaves the slot empty, and the manifest is then
    // refused for having no payload.
    slot.reset();
    if (*kind != json::Kind::string) return reader.skip_value();
    auto text = reader.read_string();
    if (!text) return Failure{text.error()};
    slot = std::move(*text);
    return {};
}

Result<void> read_object_members(json::Reader& reader, ManifestStrings& strings) {
    if (auto opened = reader.begin_object(); !opened) return opened;
    while (true) {
        auto key = reader.next_key();
        if (!key) return Failure{key.error()};
        // A result that succeeded but holds no key marks the end of the object; a read error was
        // already returned above.
        if (!*key) return {};
        const std::string_view name = **key;
        if (name == "payload") {
            if (auto read = read_member(reader, strings.payload); !read) return read;
        } else if (name == "signature") {
            if (auto read = read_member(reader, strings.signature); !read) return read;
        }
    }
}

// The whole body must be one JSON value before anything in it is used; a
// value that is not an object simply has no members.
Result<void> read_manifest(json::Reader& reader, ManifestStrings& strings) {
    auto kind = reader.peek_kind();
    if (!kind) return Failure{kind.error()};
    auto read =
        *kind == json::Kind::object ? read_object_members(reader, strings) : reader.skip_value();
    if (!read) return read;
    return reader.finish();
}

Result<ManifestStrings> manifest_strings(std::string_view body) {
    json::Reader reader(body);
    ManifestStrings strings;
    if (auto read = read_manifest(reader, strings); !read) {
        return fail("Манифест обновления: " + read.error());
    }
    return strings;
}

// Decoded payload bytes whose signature has been verified.
Result<std::string> verified_payload(const ManifestStrings& strings,
                                     const UpdateSettings& settings) {
    if (!strings.payload) return fail("Нет payload");
    // The signature covers these decoded bytes, not the Base64 text, so the same buffer must be
    // both verified and returned.
    auto payload = base64_decoded(*strings.payload);
    if (!payload) return fail("Некорректный payload");
    if (!strings.signature) return fail("Нет signature");
    auto signature_bytes = base64_decoded(*strings.signature);
    if (!signature_bytes) return fail("Некорректная подпись");
    auto key = update_public_key(settings.public_key_pem);
    if (!key) return Failure{key.error()};
    auto signature = der_signature(std::move(*signature_bytes));
    if (!signature) return Failure{signature.error()};
    if (auto verified = verify_signature(*key, *signature, *payload); !verified) {
        return Failure{verified.error()};
    }
    return std::move(*payload);
}

}  // namespace

Result<std::optional<Update>> checked_manifest(std::string_view body,
                                               const UpdateSettings& settings,
                                               std::string* broken_rule) {
    auto strings = manifest_strings(body);
    if (!strings) return Failure{strings.error()};
    auto payload = verified_payload(*strings, settings);
    if (!payload) return Failure{payload.error()};
    auto update = update_from_payload(*payload);
    if (!update) return Failure{update.error()};
    // Checked before the versions are compared, so a release that breaks a rule is a failure even
    // when it is no newer than the running one.
    if (auto rule = broken_safety_rule(*update, settings)) {
        if (broken_rule) *broken_rule = std::move(*rule);
        return fail("Обновление отклонено проверкой безопасности");
    }
    const auto offered = version(update->version);
    if (!offered) {
        if (broken_rule) *broken_rule = version_syntax_rule;
        return Failure{offered.error()};
    }
    const auto running = version(settings.running_version);
    // `broken_rule` stays untouched here, because the unreadable version comes from the settings
    // and not from the release.
    if (!running) return Failure{running.error()};
    // Equal versions also end here: success with an empty optional, which callers must tell apart
    // from a failure.
    if (*offered <= *running) return std::optional<Update>();
    return std::optional<Update>(std::move(*update));
}

}  // namespace velorn
