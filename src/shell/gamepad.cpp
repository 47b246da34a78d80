/*
 * Reduces the state of each mapped pad to six navigation flags and writes them into ImGui's input
 * array. A reading comes from read_gamepads, can gain short presses in with_taps and ends in
 * feed_gamepads; merged, common and without combine readings control by control. An empty optional
 * means no pad, which differs from a pad with nothing down: only the former clears ImGui's gamepad
 * flag.
 */
#include "shell/gamepad.hpp"

#include <imgui.h>

#include <algorithm>
#include <iterator>
#include <utility>

namespace velorn {

namespace {

bool pressed(const GLFWgamepadstate& state, int button) {
    return state.buttons[button] == GLFW_PRESS;
}

template <typename Rule>
GamepadNav each_control(GamepadNav a, const GamepadNav& b, Rule rule) {
    // Only controls listed in gamepad_controls go through the rule; one left out of that table
    // would keep the value it has in `a`.
    for (bool GamepadNav::*control : gamepad_controls) a.*control = rule(a.*control, b.*control);
    return a;
}

}  // namespace

GamepadNav merged(GamepadNav a, const GamepadNav& b) {
    return each_control(a, b, [](bool x, bool y) { return x || y; });
}

GamepadNav common(GamepadNav a, const GamepadNav& b) {
    return each_control(a, b, [](bool x, bool y) { return x && y; });
}

GamepadNav without(GamepadNav a, const GamepadNav& b) {
    return each_control(a, b, [](bool x, bool y) { return x && !y; });
}

GamepadNav gamepad_nav(const GLFWgamepadstate& state) {
    // GLFW's mappings give the stick's Y axis as negative upward.
    const float x = state.axes[GLFW_GAMEPAD_AXIS_LEFT_X];
    const float y = state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y];
    GamepadNav nav;
    nav.activate = pressed(state, GLFW_GAMEPAD_BUTTON_A);
    nav.cancel = pressed(state, GLFW_GAMEPAD_BUTTON_B);
    // The threshold itself counts, so x = -0.5 is left. Opposites do not cancel: d-pad left with
    // the stick at 0.7 sets both left and right.
    nav.left = pressed(state, GLFW_GAMEPAD_BUTTON_DPAD_LEFT) || x <= -stick_threshold;
    nav.right = pressed(state, GLFW_GAMEPAD_BUTTON_DPAD_RIGHT) || x >= stick_threshold;
    nav.up = pressed(state, GLFW_GAMEPAD_BUTTON_DPAD_UP) || y <= -stick_threshold;
    nav.down = pressed(state, GLFW_GAMEPAD_BUTTON_DPAD_DOWN) || y >= stick_threshold;
    return nav;
}

std::optional<GamepadNav> read_gamepads() {
    std::optional<GamepadNav> pads;
    for (int jid = GLFW_JOYSTICK_1; jid <= GLFW_JOYSTICK_LAST; ++jid) {
        GLFWgamepadstate state;
        if (glfwGetGamepadState(jid, &state) != GLFW_TRUE) continue;
        // Runs even for an idle pad, so the result stops being empty once one mapped pad answers.
        pads = merged(pads.value_or(GamepadNav{}), gamepad_nav(state));
    }
    return pads;
}

std::optional<GamepadNav> with_taps(std::optional<GamepadNav> read, const GamepadNav& taps) {
    if (!taps.any()) return read;
    // Taps alone make a value, so they reach ImGui even when no pad was read.
    return merged(read.value_or(GamepadNav{}), taps);
}

void feed_gamepads(const std::optional<GamepadNav>& pads, ImGuiIO& io) {
    // The loop below writes only controls that are down, so without this a slot already set would
    // stay set.
    std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0f);
    if (!pads) {
        io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
        return;
    }
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    // The stick feeds the d-pad inputs: in this ImGui only those move the
    // focus, the stick's own inputs scroll.
    const std::pair<bool, ImGuiNavInput> inputs[] = {
        {pads->activate, ImGuiNavInput_Activate}, {pads->cancel, ImGuiNavInput_Cancel},
        {pads->left, ImGuiNavInput_DpadLeft},     {pads->right, ImGuiNavInput_DpadRight},
        {pads->up, ImGuiNavInput_DpadUp},         {pads->down, ImGuiNavInput_DpadDown},
    };
    for (const auto& [on, input] : inputs) {
        if (on) io.NavInputs[input] = 1.0f;
    }
}

}  // namespace velorn
