// How a fault text names a value that was found where another was expected:
// integer `5`, floating point `1.5`, string "x".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velorn::json {

// The shortest text that reads back as the same double, always with a
// fraction or an exponent: 1.5, 100.0, 1e20, 1.8446744073709552e19, -0.0.
std::string describe_float(double value);

// How many characters of an offending string a fault text quotes; a longer
// string is cut there and marked with "…", so that a hostile reply cannot
// make a fault text of megabytes.
inline constexpr std::size_t quoted_text_limit = 200;

// The text in quotation marks, with quotation marks, backslashes and control
// characters escaped so that the fault text stays on one readable line.
std::string quote_for_display(std::string_view text);

// The text between backquotes, as it is: `text`.
std::string backquoted(std::string_view text);

}  // namespace velorn::json
