// The program's icon on its windows, compiled in at the sizes a desktop
// draws a window's icon at.
#pragma once

struct GLFWwindow;

namespace velorn {

void set_window_icon(GLFWwindow* window);

}  // namespace velorn
