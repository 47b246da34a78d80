// A key tap shorter than the rest between two frames still reaches a frame
// down, exactly once.
#include "shell/key_taps.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velorn {
namespace {

// A script of key events and frames; what reaches ImGui, as text.
std::string replay(KeyTaps& taps, const std::vector<std::pair<int, int>>& script) {
    // Presses, releases and repeats that pass() lets through are written as p, r and x with the
    // key. One it holds back leaves no trace until a frame, where it follows the bar with its
    // scancode in brackets. So p32|r32(132) is a press, a frame, then the late release.
    std::string seen;
    for (const auto& [key, action] : script) {
        if (key == 0) {  // a frame reads the keys
            seen += '|';
            for (const KeyEvent& held : taps.released_after_frame())
                seen += "r" + std::to_string(held.key) + '(' + std::to_string(held.scancode) + ')';
            continue;
        }
        const char* name = action == GLFW_PRESS ? "p" : action == GLFW_RELEASE ? "r" : "x";
        // The scancode is the key plus 100, so a late release also shows that its event was kept
        // whole.
        if (taps.pass(KeyEvent{key, key + 100, 0}, action)) seen += name + std::to_string(key);
    }
    return seen;
}

TEST(KeyTaps, HoldsBackOnlyTheReleaseOfATapNoFrameHasSeen) {
    // Zero can mark a frame because no GLFW key has that code: the unknown key is -1 and the
    // others start at 32.
    constexpr int frame = 0, press = GLFW_PRESS, release = GLFW_RELEASE, repeat = GLFW_REPEAT;
    constexpr int space = GLFW_KEY_SPACE, down = GLFW_KEY_DOWN;
    // In the double tap both presses pass but both releases are held back, and the frame gives out
    // a single r32(132); the second frame has nothing left to release.
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> script;
        std::string seen;
    } cases[] = {
        {"a tap between frames is released after one",
         {{space, press}, {space, release}, {frame, 0}, {frame, 0}},
         "p32|r32(132)|"},
        {"a press a frame has seen is released at once",
         {{space, press}, {frame, 0}, {space, release}, {frame, 0}},
         "p32|r32|"},
        {"two keys tapped together",
         {{down, press}, {down, release}, {space, press}, {space, release}, {frame, 0}},
         "p264p32|r264(364)r32(132)"},
        {"a double tap inside one rest is one press",
         {{space, press},
          {space, release},
          {space, press},
          {space, release},
          {frame, 0},
          {frame, 0}},
         "p32p32|r32(132)|"},
        {"repeats pass",
         {{space, press}, {frame, 0}, {space, repeat}, {space, release}},
         "p32|x32r32"},
        {"a release without its press passes", {{space, release}, {frame, 0}}, "r32|"},
        {"an unknown key passes",
         {{GLFW_KEY_UNKNOWN, press}, {GLFW_KEY_UNKNOWN, release}},
         "p-1r-1"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, or a release still held at the end of one script would appear in the
        // next.
        KeyTaps taps;
        EXPECT_EQ(replay(taps, c.script), c.seen) << c.name;
    }
}

}  // namespace
}  // namespace velorn
