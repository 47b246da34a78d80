// Arbitrary installer output: the cleaned text must be valid UTF-8, hold at
// most 500 characters, no control character but tab and line feed, and no
// whitespace at either end; well-formed input must decode and encode back to
// itself.
#include "install/process_message.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velorn/utf8.hpp"

namespace {

bool is_control(char32_t c) {
    return (c <= 0x1F && c != U'\t' && c != U'\n') || (c >= 0x7F && c <= 0x9F);
}

bool is_edge_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x3000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (velorn::is_valid_utf8(bytes) &&
        velorn::encode_utf8(velorn::decode_utf8_lossy(bytes)) != bytes) {
        std::abort();
    }

    const std::string text = velorn::clean_process_message(bytes);
    if (!velorn::is_valid_utf8(text)) std::abort();
    const std::u32string scalars = velorn::decode_utf8_lossy(text);
    if (scalars.size() > 500) std::abort();
    for (const char32_t c : scalars) {
        if (is_control(c)) std::abort();
    }
    if (!scalars.empty() && (is_edge_space(scalars.front()) || is_edge_space(scalars.back()))) {
        std::abort();
    }
    return 0;
}
