#include "shell/window_icon.hpp"

#include <GLFW/glfw3.h>

#include <cstddef>
#include <iterator>

// RGBA rows from the top, the sizes one after another (cmake/Icon.cmake).
extern "C" const char velorn_window_icons[], velorn_window_icons_end[];

namespace velorn {

namespace {

constexpr int icon_sizes[] = {VELORN_WINDOW_ICON_SIZES};

}  // namespace

void set_window_icon(GLFWwindow* window) {
    GLFWimage images[std::size(icon_sizes)];
    const auto available = static_cast<std::size_t>(velorn_window_icons_end - velorn_window_icons);
    std::size_t offset = 0;
    int count = 0;
    for (const int size : icon_sizes) {
        const auto bytes = static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4;
        if (available - offset < bytes) break;
        // GLFW only reads the pixels, copying them into the window's property.
        auto* pixels =
            reinterpret_cast<unsigned char*>(const_cast<char*>(velorn_window_icons + offset));
        images[count++] = GLFWimage{size, size, pixels};
        offset += bytes;
    }
    if (count > 0) glfwSetWindowIcon(window, count, images);
}

}  // namespace velorn
