#include "ui/server_picker_view.hpp"

#include <cstdint>

namespace velorn {

namespace {

// Decodes the scalar value starting at `text[i]` and advances `i`. The text
// comes from the service and is valid UTF-8 (the reply was checked), so a
// stray byte is simply taken as one character of its own.
char32_t next_scalar(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = length == 1 ? lead : lead & (0x3F >> (length - 1));
    std::size_t end = std::min(text.size(), i + length);
    for (std::size_t k = i + 1; k < end; ++k)
        value = (value << 6) | (static_cast<unsigned char>(text[k]) & 0x3F);
    i = end;
    return value;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string flag_letters(std::string_view country) {
    std::string letters;
    std::size_t i = 0;
    for (int taken = 0; taken < 2 && i < country.size(); ++taken) {
        const char32_t c = next_scalar(country, i);
        if (c >= U'A' && c <= U'Z') letters += static_cast<char>(c);
    }
    return letters;
}

std::string flag(std::string_view country) {
    std::string symbols;
    for (char letter : flag_letters(country))
        append_utf8(symbols, U'\U0001F1E6' + static_cast<char32_t>(letter - 'A'));
    return symbols;
}

PickerView picker_view(const App& app) {
    PickerView view;
    view.selected_id = app.status ? app.status->server_id : "germany";
    view.closed_text = picker_loading_text;
    for (const Server& server : app.servers) {
        if (server.id == view.selected_id) {
            view.closed_text = server.name;
            break;
        }
    }
    return view;
}

PickerRow picker_row(const Server& server, std::string_view selected_id) {
    PickerRow row;
    row.badge = flag_letters(server.country);
    row.label = " " + server.name + (server.available ? "" : unavailable_suffix);
    row.text = flag(server.country) + row.label;
    row.selected = server.id == selected_id;
    row.available = server.available;
    return row;
}

}  // namespace velorn
