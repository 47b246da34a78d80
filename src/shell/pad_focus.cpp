#include "shell/pad_focus.hpp"

#include <utility>

namespace velorn {

void PadFocus::set_focused(bool focused) {
    if (focused && !focused_.load()) regained_ = true;
    focused_ = focused;
}

std::function<void()> PadFocus::waking(std::function<void()> wake) {
    return [this, wake = std::move(wake)] {
        if (focused_.load()) wake();
    };
}

PadFrame PadFocus::take(std::optional<GamepadNav> read, const GamepadNav& taps) {
    if (!focused_.load()) {
        if (read) read = GamepadNav{};
        return {.nav = read};
    }
    const GamepadNav down = read.value_or(GamepadNav{});
    // In the first frame after the focus came back, the watcher's presses
    // were made while unfocused and what is down was pressed then. A masked
    // control is let go only in a frame's reading; while anything is down
    // those follow at once, so a new press after the release is not missed.
    const bool regained = std::exchange(regained_, false);
    masked_ = regained ? down : common(masked_, down);
    if (read) read = without(*read, masked_);
    return {.nav = with_taps(read, regained ? GamepadNav{} : without(taps, masked_)),
            .held = down.any()};
}

}  // namespace velorn
