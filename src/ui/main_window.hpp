// Draws the main window from its view and reports what was clicked.
#pragma once

#include "app/app.hpp"
#include "ui/main_window_view.hpp"
#include "shell/theme.hpp"

namespace velorn {

Clicks draw_main_window(const App& app, const MainWindowView& view, const Theme& theme);

}  // namespace velorn
