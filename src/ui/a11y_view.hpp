// What a screen reader is given of the main window: its tree, made from the
// same view the window draws, and the reader's actions turned into the
// clicks the window's own controls would give.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "app/app.hpp"
#include "shell/a11y_tree.hpp"
#include "ui/main_window_view.hpp"

namespace velorn {

// `focused_row`: the server row the keyboard focus is on while the list is
// open.
a11y::Tree main_window_tree(const App& app, const MainWindowView& view,
                            std::optional<std::size_t> focused_row);

// Adds the reader's presses and selections to the frame's clicks; whether
// each is taken stays apply_clicks's to say, as for a click.
void add_reader_clicks(Clicks& clicks, const std::vector<a11y::Action>& actions);

}  // namespace velorn
