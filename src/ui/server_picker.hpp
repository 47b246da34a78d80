// The drop-down list of servers.
#pragma once

#include <optional>
#include <string>

#include "app/app.hpp"
#include "ui/server_picker_view.hpp"
#include "shell/theme.hpp"

namespace velorn {

// Draws the picker; returns the index of the server row the user clicked.
std::optional<std::size_t> draw_server_picker(const App& app, const PickerView& view,
                                              const Theme& theme);

}  // namespace velorn
