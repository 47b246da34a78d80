// The drop-down list of servers.
#pragma once

#include <optional>
#include <string>

#include "main/app.hpp"
#include "ui/server_picker_view.hpp"
#include "ui/theme.hpp"

namespace velorn {

// Draws the picker; returns the id of an available server the user clicked.
std::optional<std::string> draw_server_picker(const App& app, const PickerView& view,
                                              const Theme& theme);

}  // namespace velorn
