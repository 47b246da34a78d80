// Which pad input a frame takes as the window's focus comes and goes.
#include "shell/pad_focus.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace velorn {
namespace {

// Designated initialisers leave each field that is not named at its default, so `none` is a pad
// with nothing down.
constexpr GamepadNav none{}, a{.activate = true}, down{.down = true};
constexpr GamepadNav a_and_down{.activate = true, .down = true};

// One step: the focus changes, or a frame takes the pads' reading and the
// watcher's presses and is expected to give `nav` and `held`.
struct Step {
    // A step that gives no kind is a frame, so only `lose` and `gain` have to say what they are.
    enum { frame, lose, gain } kind = frame;
    // `none` means a pad answered with nothing down, while nullopt means there was no reading at
    // all. The expected `nav` below keeps the same distinction.
    std::optional<GamepadNav> read = none;
    GamepadNav taps;
    std::optional<GamepadNav> nav = none;
    // Expected from the reading even where `nav` is masked: after the focus returns with A still
    // down, `nav` is none but `held` is true. While unfocused it is false whatever is down.
    bool held = false;
};
constexpr Step lose{.kind = Step::lose}, gain{.kind = Step::gain};

TEST(PadFocus, PassesOnlyWhatWasPressedWhileFocused) {
    struct Case {
        const char* name;
        bool focused_at_start;
        std::vector<Step> steps;
    } cases[] = {
        {"focused: the reading and the presses pass",
         true,
         {{},
          {.read = down, .nav = down, .held = true},
          {.read = none, .taps = a, .nav = a},
          {.read = std::nullopt, .nav = std::nullopt},
          {.read = std::nullopt, .taps = a, .nav = a}}},
        {"unfocused: nothing is down and nothing hurries the next frame",
         false,
         {{.read = a_and_down, .taps = a, .nav = none},
          {.read = std::nullopt, .taps = down, .nav = std::nullopt}}},
        {"presses made while unfocused are not replayed when the focus returns",
         false,
         {{.taps = a}, gain, {.taps = a, .nav = none}, {.taps = a, .nav = a}}},
        {"lost and regained between two frames",
         true,
         {{}, {.taps = a, .nav = a}, lose, gain, {.taps = down, .nav = none}}},
        {"held across the return: counts after a release and a new press",
         false,
         {{.read = a},
          gain,
          {.read = a, .nav = none, .held = true},
          {.read = a, .taps = a, .nav = none, .held = true},
          {.read = a_and_down, .nav = down, .held = true},
          {.read = none, .nav = none},
          {.read = a, .nav = a, .held = true}}},
        {"held when the window opens, as the A that started it from Steam",
         true,
         {{.read = a, .nav = none, .held = true},
          {.read = none},
          {.read = none, .taps = a, .nav = a}}},
        {"unplugged while masked, then pressed",
         false,
         {gain,
          {.read = a, .held = true},
          {.read = std::nullopt, .nav = std::nullopt},
          {.read = a, .nav = a, .held = true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, since it remembers from one step to the next which controls
        // are masked.
        PadFocus focus(c.focused_at_start);
        int i = 0;
        for (const Step& step : c.steps) {
            // Focus changes are counted too, so the number in a failure is the entry's place in
            // `steps`, from 1.
            ++i;
            if (step.kind != Step::frame) {
                focus.set_focused(step.kind == Step::gain);
                continue;
            }
            // Called once per frame step, because taking a frame also moves the mask on. With A
            // held across the return, reading A and down gives only down; a reading of none then
            // lifts the mask, and the next A passes.
            const PadFrame frame = focus.take(step.read, step.taps);
            EXPECT_EQ(frame.nav, step.nav) << "step " << i;
            EXPECT_EQ(frame.held, step.held) << "step " << i;
        }
    }
}

TEST(PadFocus, WakesTheLoopOnlyWhileFocused) {
    PadFocus focus(false);
    int wakes = 0;
    // Wrapped while unfocused, yet it wakes after the focus comes: the focus is looked up at each
    // call, not when the callback is made.
    const auto wake = focus.waking([&] { ++wakes; });
    wake();
    EXPECT_EQ(wakes, 0);
    focus.set_focused(true);
    wake();
    EXPECT_EQ(wakes, 1);
    focus.set_focused(false);
    wake();
    EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace velorn
