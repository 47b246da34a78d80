#include "ui/server_picker_view.hpp"

#include "ui/shown_text.hpp"
#include "velorn/utf8.hpp"

namespace velorn {

std::string flag_letters(std::string_view country) {
    std::string letters;
    std::size_t i = 0;
    // Counts characters read, not letters kept: "D1E" gives "D", since the third character is
    // never reached.
    for (int taken = 0; taken < 2 && i < country.size(); ++taken) {
        // A broken sequence counts as one character, and not a letter.
        const std::optional<char32_t> c = next_scalar(country, i);
        if (c && *c >= U'A' && *c <= U'Z') letters += static_cast<char>(*c);
    }
    return letters;
}

PickerView picker_view(const App& app) {
    PickerView view;
    view.selected_id = app.status ? app.status->server_id : "germany";
    // Stays when no server has the selected id, as with an empty catalogue; current_row is then
    // empty too.
    view.closed_text = picker_loading_text;
    for (std::size_t i = 0; i < app.servers.size(); ++i) {
        if (app.servers[i].id == view.selected_id) {
            view.closed_text = shown_text(app.servers[i].name);
            view.current_row = i;
            break;
        }
    }
    return view;
}

PickerRow picker_row(const Server& server, std::string_view selected_id) {
    PickerRow row;
    row.flag = flag_view(server.country);
    row.label = " " + shown_text(server.name) + (server.available ? "" : unavailable_suffix);
    row.selected = server.id == selected_id;
    row.available = server.available;
    return row;
}

}  // namespace velorn
