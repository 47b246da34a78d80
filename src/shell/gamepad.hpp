// Navigation from game controllers, read through GLFW's gamepad mappings: on
// Linux an Xbox-style pad (how a handheld's own controls appear in Desktop
// Mode) numbers its raw buttons and axes otherwise than the order the ImGui
// backend assumes, so the backend's own reading is replaced by this one.
#pragma once

#include <GLFW/glfw3.h>

#include <optional>

struct ImGuiIO;

namespace velorn {

// What the pads ask of the keyboard-style navigation in one frame.
struct GamepadNav {
    bool activate = false;  // A: presses the focused item
    bool cancel = false;    // B: closes the open list
    bool left = false;      // the d-pad, or the left stick leaning that way
    bool right = false;
    bool up = false;
    bool down = false;

    bool any() const { return activate || cancel || left || right || up || down; }
    friend bool operator==(const GamepadNav&, const GamepadNav&) = default;
};

// Every control of GamepadNav, for going through them in turn.
inline constexpr bool GamepadNav::*gamepad_controls[] = {
    &GamepadNav::activate, &GamepadNav::cancel, &GamepadNav::left,
    &GamepadNav::right,    &GamepadNav::up,     &GamepadNav::down,
};

// How far the left stick must lean (of 1) to count as a d-pad press.
inline constexpr float stick_threshold = 0.5f;

GamepadNav gamepad_nav(const GLFWgamepadstate& state);

// Every control that is down in either.
GamepadNav merged(GamepadNav a, const GamepadNav& b);
// Every control that is down in both.
GamepadNav common(GamepadNav a, const GamepadNav& b);
// The controls down in `a` but not in `b`.
GamepadNav without(GamepadNav a, const GamepadNav& b);

// Every connected pad that has a mapping, merged; nothing when there is none.
// Main thread only, like all of GLFW's joystick calls.
std::optional<GamepadNav> read_gamepads();

// What the pads ask of one frame: GLFW's reading, with the presses the
// watcher saw since the last frame added, since a tap shorter than the rest
// between two frames is up again before the reading.
std::optional<GamepadNav> with_taps(std::optional<GamepadNav> read, const GamepadNav& taps);

// Puts the pads' navigation into ImGui's inputs for the coming frame, in
// place of whatever the backend wrote there.
void feed_gamepads(const std::optional<GamepadNav>& pads, ImGuiIO& io);

}  // namespace velorn
