// What the window draws of a text that came from outside: the service, the
// update server, the installer. The text kept in App stays as received; only
// what is drawn is bounded, so that a reply of any length or content costs a
// frame no more than an ordinary one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velorn {

// The most characters of one outside text the window lays out; the same
// bound as installer messages get.
inline constexpr std::size_t shown_text_limit = 500;

// The text cut to `limit` characters, ending in "…" when it was longer.
// Every control character (C0 including NUL, DEL, C1) and every broken UTF-8
// sequence shows as one U+FFFD, so that none can end the text early or steer
// what follows.
std::string shown_text(std::string_view text, std::size_t limit = shown_text_limit);

}  // namespace velorn
