// The drop-down list of servers.
#pragma once

#include <optional>
#include <string>

#include "app/app.hpp"
#include "shell/theme.hpp"
#include "ui/flag.hpp"
#include "ui/server_picker_view.hpp"

namespace velorn {

// Draws the picker; returns the index of the server row the user clicked.
// `focused_row`, when given, is set to the row the keyboard focus is on
// while the list is open.
std::optional<std::size_t> draw_server_picker(const App& app, const PickerView& view,
                                              const Theme& theme, const FlagPictures& flags,
                                              std::optional<std::size_t>* focused_row = nullptr);

}  // namespace velorn
