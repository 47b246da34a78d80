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

// A JSON text as a terminal may safely show it, still JSON with the same
// value: DEL and the C1 range, which JSON may carry raw inside strings,
// written as \u00NN (JSON's own writer already escapes C0), and a broken
// UTF-8 byte as \ufffd. Outside strings JSON is ASCII, so these can only
// stand inside one.
std::string terminal_json(std::string_view json);

}  // namespace velorn
