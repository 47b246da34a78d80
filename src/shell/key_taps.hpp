// Keeps a short key tap from being lost: the loop rests between frames, and a
// key pressed and released while it rests would be up again before any frame
// saw it down. Its release is held back until a frame has read the key down.
#pragma once

#include <bitset>
#include <vector>

namespace velorn {

struct KeyEvent {
    int key = 0;
    int scancode = 0;
    int mods = 0;
};

class KeyTaps {
  public:
    // Whether the event (a GLFW key and action) may reach ImGui now; a
    // release that may not is held back for released_after_frame.
    bool pass(const KeyEvent& event, int action);

    // Called once a frame has read the keys: the releases held back, to be
    // delivered now, for the next frame to see.
    std::vector<KeyEvent> released_after_frame();

  private:
    std::bitset<512> pressed_since_frame_;  // GLFW's key codes end at 348
    std::vector<KeyEvent> held_;
};

}  // namespace velorn
