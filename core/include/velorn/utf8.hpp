// UTF-8 decoding that tells a broken sequence apart from a valid one, for
// texts that come from outside (the service, the environment, child
// processes), and the matching encoder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velorn {

// Decodes the scalar value that starts at `pos` and moves `pos` past it.
// A broken sequence yields nothing and moves `pos` past its maximal invalid
// subpart, so that a caller that substitutes one U+FFFD per nothing follows
// the Unicode recommendation. `pos` must be inside `bytes`.
std::optional<char32_t> next_scalar(std::string_view bytes, std::size_t& pos);

bool is_valid_utf8(std::string_view bytes);

// Decodes with one U+FFFD per maximal invalid subpart.
std::u32string decode_utf8_lossy(std::string_view bytes);

std::string encode_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace velorn
