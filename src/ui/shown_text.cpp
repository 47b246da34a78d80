#include "ui/shown_text.hpp"

#include "velorn/utf8.hpp"

namespace velorn {

namespace {

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

}  // namespace

std::string shown_text(std::string_view text, std::size_t limit) {
    std::string shown;
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size(); ++count) {
        // Stops at the first character past the bound: a long text costs no
        // more than one just over it.
        if (count == limit) return shown + "…";
        const std::optional<char32_t> c = next_scalar(text, at);
        append_utf8(shown, c && !is_control(*c) ? *c : U'\uFFFD');
    }
    return shown;
}

}  // namespace velorn
