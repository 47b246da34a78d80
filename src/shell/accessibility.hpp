// The window as a screen reader sees it. Each frame the shell follows
// whether a reader runs (screen_reader_watch.hpp); once one does, it loads
// the accessibility module (shell/a11y_bridge.hpp) from lib/ beside the program's
// folder, and from then on the program's frame gives its tree and takes the
// reader's actions. Without a reader nothing of this costs a frame more than
// a look at the watch's socket, and no library is loaded.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "shell/a11y_tree.hpp"

namespace velorn {

// From the shell, once a frame before the program's: `wake` makes the loop
// run a frame, for the reader's actions. Whether the reader is served.
bool follow_screen_reader(const std::function<void()>& wake);

// Whether the program's frame should give its tree: a reader is served.
bool screen_reader_served();

// From the program's frame, inside the window, after its controls: the
// tree's places and keyboard focus are filled in from what the window drew
// (each node's `control`), the frame's from the window's, and the module
// gets the tree when it differs from the last.
void show_to_screen_reader(a11y::Tree tree);

// From the window system's key callback: whether the reader took the key
// (one of its own commands), which the window then drops. While a text
// field takes the keys, only keys that type nothing go to the reader, so
// that no password reaches it.
bool screen_reader_takes_key(int key, int scancode, int action, int mods);

// From the drawing of a text, right after it: where it is, for the tree's
// node of the same text. Nothing while no reader is served.
void note_drawn_text(std::string_view text);

// What the reader asked since the last frame, for the program to carry out
// as clicks.
std::vector<a11y::Action> screen_reader_actions();

}  // namespace velorn
