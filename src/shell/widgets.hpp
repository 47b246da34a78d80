// The few drawing pieces the window programs share, in the panel's look:
// wrapped labels in its three text sizes, vertical space and buttons.
#pragma once

#include <imgui.h>

#include <string>

#include "shell/theme.hpp"

namespace velorn {

void vertical_space(const Theme& theme);

// Every label wraps at the window's edge: a long failure text or installer
// message must stay readable at the smallest window size.
void label(const std::string& text);
void small_label(const std::string& text, const Theme& theme);
void heading(const std::string& text, const Theme& theme);
// A label in the colour of what went wrong.
void error_label(const std::string& text);

// ImGui would read "##" in a label as the start of an identifier and hide
// the rest, and a button's text may come from outside (the offered version):
// the button gets a fixed identity `id` of its own and its text is drawn as
// given. The fixed identity also keeps keyboard focus on a button whose text
// flips. Whether it was clicked while enabled.
bool button(const char* id, const std::string& text, bool enabled, ImVec2 min_size = ImVec2(0, 0));

}  // namespace velorn
