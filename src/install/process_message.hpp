// Turning what an installer wrote into a text fit for one label.
#pragma once

#include <string>
#include <string_view>

namespace velorn {

// Lossy UTF-8 decoding, control characters but tab and line feed dropped,
// the first 500 characters kept, then White_Space trimmed from both ends.
// The result may be empty.
std::string clean_process_message(std::string_view bytes);

}  // namespace velorn
