// The server picker's texts and rows, derived anew every frame from the
// catalogue and the service's current server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "ui/flag_view.hpp"

namespace velorn {

inline constexpr const char* picker_label = "Сервер";
inline constexpr const char* picker_loading_text = "Загрузка…";
inline constexpr const char* unavailable_suffix = " — недоступен";

// The capital Latin letters among the first two characters of a country
// code, "DE" for "DE": the window draws a flag picture or a badge for them,
// since its font has no flag characters (they lie beyond U+FFFF).
std::string flag_letters(std::string_view country);

struct PickerRow {
    FlagView flag;      // what the window draws at the start of the row
    std::string label;  // the text after the flag (starts with the space)
    bool selected = false;
    bool available = false;
};

struct PickerView {
    std::string selected_id;
    std::string closed_text;
    // The first row of the selected server: where the list opens its focus.
    std::optional<std::size_t> current_row;
};

PickerView picker_view(const App& app);
// One row; computed only for the rows in view, so a large catalogue costs
// nothing while the list is closed.
PickerRow picker_row(const Server& server, std::string_view selected_id);

}  // namespace velorn
