/*
 * Remembers which keys went down since the last frame, so that a release is held only for those;
 * other events pass straight through.
 */
#include "shell/key_taps.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <utility>

namespace velorn {

bool KeyTaps::pass(const KeyEvent& event, int action) {
    // GLFW_KEY_UNKNOWN is -1 and would index outside the bitset.
    if (event.key < 0 || static_cast<std::size_t>(event.key) >= pressed_since_frame_.size())
        return true;
    const auto key = static_cast<std::size_t>(event.key);
    if (action == GLFW_PRESS) {
        pressed_since_frame_.set(key);
        return true;
    }
    if (action != GLFW_RELEASE || !pressed_since_frame_.test(key)) return true;
    // Two taps of one key before a frame leave a single held release.
    const bool already_held = std::any_of(
        held_.begin(), held_.end(), [&](const KeyEvent& held) { return held.key == event.key; });
    if (!already_held) held_.push_back(event);
    return false;
}

std::vector<KeyEvent> KeyTaps::released_after_frame() {
    pressed_since_frame_.reset();
    return std::exchange(held_, {});
}

}  // namespace velorn
