// Draws the main window from its view and reports what was clicked.
#pragma once

#include <cstddef>
#include <optional>

#include "app/app.hpp"
#include "shell/theme.hpp"
#include "ui/flag.hpp"
#include "ui/main_window_view.hpp"

namespace velorn {

// `focused_row`, when given: the server row the keyboard focus is on while
// the list is open.
Clicks draw_main_window(const App& app, const MainWindowView& view, const Theme& theme,
                        const FlagPictures& flags,
                        std::optional<std::size_t>* focused_row = nullptr);

}  // namespace velorn
