#include "install/process_message.hpp"

#include <algorithm>

#include "velorn/utf8.hpp"

namespace velorn {
namespace {

constexpr std::size_t max_characters = 500;

bool is_dropped_control(char32_t c) {
    if (c == U'\t' || c == U'\n') return false;
    // Carriage return (0x0D) falls in the first range, so "\r\n" becomes "\n".
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The Unicode White_Space property, whole.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace

std::string clean_process_message(std::string_view bytes) {
    std::u32string text = decode_utf8_lossy(bytes);
    std::erase_if(text, is_dropped_control);
    if (text.size() > max_characters) text.resize(max_characters);

    std::u32string_view kept = text;
    while (!kept.empty() && is_white_space(kept.front())) kept.remove_prefix(1);
    while (!kept.empty() && is_white_space(kept.back())) kept.remove_suffix(1);
    return encode_utf8(kept);
}

}  // namespace velorn
