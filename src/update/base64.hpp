// Standard Base64 (the "+" and "/" alphabet with "=" padding), read strictly:
// every byte string has exactly one accepted text, so a signed value cannot be
// re-spelled past the check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velorn {

// The bytes of `text`, or nothing when it is not canonical Base64: length not a
// multiple of 4, a character outside the alphabet (also whitespace and the
// URL-safe "-" and "_"), misplaced or missing "=", or non-zero bits after the
// last byte. The empty text decodes to no bytes.
std::optional<std::string> base64_decoded(std::string_view text);

std::string base64_encoded(std::string_view bytes);

}  // namespace velorn
