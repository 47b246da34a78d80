// Texts from the service as a terminal may safely show them.
#pragma once

#include <string>
#include <string_view>

namespace velorn {

// The text with every character that can steer a terminal written as a
// visible escape: C0 controls but tab and line feed, DEL and the C1 range
// (U+0080 to U+009F) as \xNN, a broken UTF-8 byte as \xNN of that byte.
// So no title, colour or cursor sequence passes, and a NUL cannot cut the
// text short. Anything else, backslashes included, is kept as it is.
std::string terminal_text(std::string_view text);

}  // namespace velorn
