// Pads steer only the window in front. A pad is no window system device: its
// presses reach every program that reads it, focused or not, so the panel
// behind a game would be steered by the game's own controls.
#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include "shell/gamepad.hpp"

namespace velorn {

// What a frame takes from the pads.
struct PadFrame {
    std::optional<GamepadNav> nav;  // for feed_gamepads; no controls down while unfocused
    bool held = false;              // a control is down on a focused window: hurry the next frame
};

class PadFocus {
  public:
    explicit PadFocus(bool focused = false) : focused_(focused), regained_(focused) {}

    // From the window system's focus callback, on the window's thread.
    void set_focused(bool focused);

    // `wake`, called from any thread, reaching the loop only while the
    // window has the focus: an unfocused window keeps its rest. The result
    // must not outlive this.
    std::function<void()> waking(std::function<void()> wake);

    // Once a frame, on the window's thread: GLFW's reading and the watcher's
    // presses since the last frame, gated. Presses made while unfocused are
    // dropped, and a control held when the focus came back stays masked
    // until it is let go.
    PadFrame take(std::optional<GamepadNav> read, const GamepadNav& taps);

  private:
    std::atomic<bool> focused_;
    bool regained_;  // the focus came (back) since the last frame
    GamepadNav masked_;
};

}  // namespace velorn
