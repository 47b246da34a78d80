// The update manifest as the server sends it: a JSON object whose "payload"
// (Base64 of a JSON release description) is signed under "signature".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/update.hpp"
#include "update/update_settings.hpp"
#include "velorn/result.hpp"

namespace velorn {

// Everything after the download of the manifest: parse, decode, verify the
// signature with settings.public_key_pem, read the release description,
// apply the safety rules and compare its version with
// settings.running_version. Gives the release only when it is strictly
// newer; otherwise nothing, or the first failure's text. When the failure
// is a rule of the release description (a safety rule or the version's
// syntax), `broken_rule`, if given, receives that rule's wording.
Result<std::optional<Update>> checked_manifest(std::string_view body,
                                               const UpdateSettings& settings,
                                               std::string* broken_rule = nullptr);

}  // namespace velorn
