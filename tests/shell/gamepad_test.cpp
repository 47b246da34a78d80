// How a pad's state, as GLFW's gamepad mapping gives it, steers the panel.
#include "shell/gamepad.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <initializer_list>
#include <utility>

namespace velorn {
namespace {

// Builds a pad state from the pressed buttons and moved axes; whatever is not listed stays
// released or at zero. The numbers index the arrays unchecked, so pass only GLFW's gamepad
// constants.
GLFWgamepadstate pad(std::initializer_list<int> buttons,
                     std::initializer_list<std::pair<int, float>> axes = {}) {
    GLFWgamepadstate state{};
    for (int button : buttons) state.buttons[button] = GLFW_PRESS;
    for (const auto& [axis, value] : axes) state.axes[axis] = value;
    return state;
}

// The stick counts as a direction from half its travel: -0.5 is left, while -0.49 is still rest.
// Each axis is judged by itself, so a diagonal gives two directions, and GLFW's vertical axis is
// negative upwards. Buttons and stick add up instead of one hiding the other.
TEST(Gamepad, MapsTheDpadLeftStickAAndB) {
    constexpr int x = GLFW_GAMEPAD_AXIS_LEFT_X, y = GLFW_GAMEPAD_AXIS_LEFT_Y;
    struct Case {
        const char* name;
        GLFWgamepadstate state;
        GamepadNav nav;
    } cases[] = {
        {"at rest", pad({}), {}},
        {"A activates", pad({GLFW_GAMEPAD_BUTTON_A}), {.activate = true}},
        {"B cancels", pad({GLFW_GAMEPAD_BUTTON_B}), {.cancel = true}},
        {"d-pad up", pad({GLFW_GAMEPAD_BUTTON_DPAD_UP}), {.up = true}},
        {"d-pad down", pad({GLFW_GAMEPAD_BUTTON_DPAD_DOWN}), {.down = true}},
        {"d-pad left", pad({GLFW_GAMEPAD_BUTTON_DPAD_LEFT}), {.left = true}},
        {"d-pad right", pad({GLFW_GAMEPAD_BUTTON_DPAD_RIGHT}), {.right = true}},
        {"stick up is negative", pad({}, {{y, -1.0f}}), {.up = true}},
        {"stick down", pad({}, {{y, 0.8f}}), {.down = true}},
        {"stick left", pad({}, {{x, -0.5f}}), {.left = true}},
        {"stick right", pad({}, {{x, 1.0f}}), {.right = true}},
        {"stick diagonal", pad({}, {{x, 0.7f}, {y, -0.7f}}), {.right = true, .up = true}},
        {"stick resting off centre", pad({}, {{x, 0.3f}, {y, -0.49f}}), {}},
        {"X, Y, bumpers, start and guide do nothing",
         pad({GLFW_GAMEPAD_BUTTON_X, GLFW_GAMEPAD_BUTTON_Y, GLFW_GAMEPAD_BUTTON_LEFT_BUMPER,
              GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER, GLFW_GAMEPAD_BUTTON_START,
              GLFW_GAMEPAD_BUTTON_GUIDE}),
         {}},
        {"right stick and triggers do nothing",
         pad({}, {{GLFW_GAMEPAD_AXIS_RIGHT_Y, -1.0f}, {GLFW_GAMEPAD_AXIS_LEFT_TRIGGER, 1.0f}}),
         {}},
        {"button and stick at once",
         pad({GLFW_GAMEPAD_BUTTON_A}, {{y, 1.0f}}),
         {.activate = true, .down = true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gamepad_nav(c.state), c.nav) << c.name;
        // any() must agree with a comparison against the empty state, so a new field that any()
        // forgets shows up once a row sets it.
        EXPECT_EQ(gamepad_nav(c.state).any(), c.nav != GamepadNav{}) << c.name;
    }
}

// The pads replace whatever the backend read from raw joystick numbers.
TEST(Gamepad, FeedsImGuisNavigationInputs) {
    // A free-standing ImGuiIO is enough, since feed_gamepads works on the one it is given and
    // needs no context here.
    ImGuiIO io;
    io.NavInputs[ImGuiNavInput_Menu] = 1.0f;  // as the backend would from a raw button
    feed_gamepads(GamepadNav{.activate = true, .up = true}, io);
    // Goes through every input, not just the two expected ones, so the Menu value set above must
    // have been cleared too.
    for (int input = 0; input < ImGuiNavInput_COUNT; ++input) {
        const bool on = input == ImGuiNavInput_Activate || input == ImGuiNavInput_DpadUp;
        EXPECT_EQ(io.NavInputs[input], on ? 1.0f : 0.0f) << input;
    }
    EXPECT_TRUE(io.BackendFlags & ImGuiBackendFlags_HasGamepad);

    // No pad at all, unlike a pad at rest: the flag goes as well as the inputs. Activate and up
    // were on a moment ago and must not stay held once the pad is gone.
    feed_gamepads(std::nullopt, io);
    for (float value : io.NavInputs) EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(io.BackendFlags & ImGuiBackendFlags_HasGamepad);
}

}  // namespace
}  // namespace velorn
