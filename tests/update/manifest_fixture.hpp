// Manifests signed in the test with a key made for the test program, and the
// settings that trust that key.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "update/release_signing.hpp"
#include "update/update.hpp"
#include "update/update_settings.hpp"

namespace velorn::test {

inline const SigningKey& manifest_key() {
    static const SigningKey key = std::move(new_signing_key().value());
    return key;
}

inline UpdateSettings manifest_settings() {
    UpdateSettings settings;
    settings.origin = "https://updates.example.test";
    settings.mirror = "https://mirror.example.test";
    settings.public_key_pem = public_key_pem(manifest_key());
    // The version cases are written around this release, whatever the build's own.
    settings.running_version = "0.1.8";
    return settings;
}

inline std::string signed_body(const std::string& payload) {
    return signed_manifest_json(manifest_key(), payload).value();
}

// A payload member: its key and its JSON value as written.
using Member = std::pair<std::string, std::string>;
// Replaces the value of a member with the same key, removes it when the new
// value is empty, and appends members with new keys.
using Change = Member;

inline std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A well-formed release 0.2.0 with every key, changed by `changes`.
inline std::string payload_with(const std::vector<Change>& changes = {}) {
    std::vector<Member> members = {
        {"version", quoted("0.2.0")},
        {"architecture", quoted("x86_64")},
        {"file", quoted("Velorn-Linux-0.2.0-x86_64.AppImage")},
        {"url",
         quoted("https://updates.example.test/updates/linux/Velorn-Linux-0.2.0-x86_64.AppImage")},
        {"size", "1000000"},
        {"sha256", quoted(std::string(64, 'a'))},
        {"min_daemon_version", quoted("0.1.0")},
    };
    for (const auto& [key, value] : changes) {
        auto it = members.begin();
        while (it != members.end() && it->first != key) ++it;
        if (it == members.end()) {
            members.emplace_back(key, value);
        } else if (value.empty()) {
            members.erase(it);
        } else {
            it->second = value;
        }
    }
    std::string payload = "{";
    for (const auto& [key, value] : members) {
        payload += (payload.size() > 1 ? "," : "") + quoted(key) + ":" + value;
    }
    return payload + "}";
}

// What a check gives, as one text a table can hold.
inline const std::string newer = "(newer release)";
inline const std::string not_newer = "(nothing newer)";

inline std::string outcome(const Result<std::optional<Update>>& checked) {
    if (!checked.ok()) return checked.error();
    return checked->has_value() ? newer : not_newer;
}

// One row of a check table: the reply body and what the check must give.
// An expected text ending in ": " is a prefix followed by a JSON fault.
struct ManifestCase {
    std::string name;
    std::string body;
    std::string expected;
};

class ManifestCheck : public testing::TestWithParam<ManifestCase> {};

inline std::string case_name(const testing::TestParamInfo<ManifestCase>& info) {
    return info.param.name;
}

}  // namespace velorn::test
