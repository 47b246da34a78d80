#include "shell/input_queue.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>

namespace velorn {

namespace {

bool is_modifier(int key) {
    return key >= GLFW_KEY_LEFT_SHIFT && key <= GLFW_KEY_RIGHT_SUPER;
}

bool known_key(int key) {
    return key >= 0 && static_cast<std::size_t>(key) < FrameInput::key_count;
}

bool known_button(int button) {
    return button >= 0 && static_cast<std::size_t>(button) < FrameInput::button_count;
}

// Far beyond any screen, yet far from float's end, where ImGui's sums of
// positions would overflow.
constexpr double spot_limit = 1e6;
// A wheel turn this many steps in one frame is more than any list scrolls.
constexpr double wheel_limit = 1e4;

PointerSpot bounded(double x, double y) {
    // A NaN compares false both ways and ends at the lower limit.
    auto clamp = [](double v) {
        return v < spot_limit ? (v > -spot_limit ? v : -spot_limit) : spot_limit;
    };
    return PointerSpot{clamp(x), clamp(y)};
}

double bounded_turn(double turn) {
    return turn < wheel_limit ? (turn > -wheel_limit ? turn : -wheel_limit) : wheel_limit;
}

}  // namespace

bool InputQueue::counted(const Event& event) {
    return event.kind == Kind::character || event.kind == Kind::scroll ||
           ((event.kind == Kind::key || event.kind == Kind::button) && event.down);
}

void InputQueue::push(const Event& event) {
    if (counted(event)) ++bounded_;
    events_.push_back(event);
}

void InputQueue::key(int key, int action) {
    if (!known_key(key) || (action != GLFW_PRESS && action != GLFW_RELEASE)) return;
    const bool down = action == GLFW_PRESS;
    const auto index = static_cast<std::size_t>(key);
    // A release whose press was dropped (or never seen) changes nothing.
    if (tail_.keys.test(index) == down || (down && !room_for_more())) return;
    tail_.keys.set(index, down);
    push(Event{Kind::key, key, down, std::nullopt});
}

void InputQueue::character(unsigned codepoint) {
    if (codepoint == 0 || !room_for_more()) return;
    push(Event{Kind::character, static_cast<int>(std::min(codepoint, 0x10FFFFu)), false,
               std::nullopt});
}

void InputQueue::button(int button, int action) {
    if (!known_button(button) || (action != GLFW_PRESS && action != GLFW_RELEASE)) return;
    const bool down = action == GLFW_PRESS;
    const auto index = static_cast<std::size_t>(button);
    if (tail_.buttons[index] == down || (down && !room_for_more())) return;
    tail_.buttons[index] = down;
    push(Event{Kind::button, button, down, tail_.pointer});
}

void InputQueue::move(double x, double y) {
    tail_.pointer = bounded(x, y);
    if (!events_.empty() &&
        (events_.back().kind == Kind::move || events_.back().kind == Kind::leave)) {
        events_.back() = Event{Kind::move, 0, false, tail_.pointer};
        return;
    }
    push(Event{Kind::move, 0, false, tail_.pointer});
}

void InputQueue::leave() {
    if (std::find(tail_.buttons.begin(), tail_.buttons.end(), true) != tail_.buttons.end()) return;
    tail_.pointer.reset();
    if (!events_.empty() &&
        (events_.back().kind == Kind::move || events_.back().kind == Kind::leave)) {
        events_.back() = Event{Kind::leave, 0, false, std::nullopt};
        return;
    }
    push(Event{Kind::leave, 0, false, std::nullopt});
}

void InputQueue::scroll(double horizontal, double vertical) {
    if (!events_.empty() && events_.back().kind == Kind::scroll) {
        Event& last = events_.back();
        last.horizontal = bounded_turn(last.horizontal + horizontal);
        last.vertical = bounded_turn(last.vertical + vertical);
        return;
    }
    if (!room_for_more()) return;
    push(Event{Kind::scroll, 0, false, tail_.pointer, bounded_turn(horizontal),
               bounded_turn(vertical)});
}

bool InputQueue::take(const Event& event) {
    switch (event.kind) {
        case Kind::key: {
            const auto index = static_cast<std::size_t>(event.code);
            if (keys_changed_.test(index)) return false;
            if (is_modifier(event.code)) {
                if (modifiers_fixed_) return false;
            } else {
                modifiers_fixed_ = true;
            }
            keys_changed_.set(index);
            frame_.keys.set(index, event.down);
            return true;
        }
        case Kind::character:
            modifiers_fixed_ = true;
            frame_.characters.push_back(static_cast<unsigned>(event.code));
            return true;
        case Kind::button: {
            const auto index = static_cast<std::size_t>(event.code);
            if (buttons_changed_[index] || (spot_fixed_ && frame_.pointer != event.spot))
                return false;
            buttons_changed_[index] = true;
            frame_.buttons[index] = event.down;
            frame_.pointer = event.spot;
            spot_fixed_ = modifiers_fixed_ = true;
            return true;
        }
        case Kind::move:
        case Kind::leave:
            if (spot_fixed_) return false;
            frame_.pointer = event.spot;
            return true;
        case Kind::scroll:
            if (spot_fixed_ && frame_.pointer != event.spot) return false;
            frame_.pointer = event.spot;
            frame_.wheel = static_cast<float>(bounded_turn(frame_.wheel + event.vertical));
            frame_.wheel_horizontal =
                static_cast<float>(bounded_turn(frame_.wheel_horizontal + event.horizontal));
            spot_fixed_ = modifiers_fixed_ = true;
            return true;
    }
    return false;
}

const FrameInput& InputQueue::take_frame() {
    frame_.characters.clear();
    frame_.wheel = frame_.wheel_horizontal = 0;
    frame_.acted = false;
    keys_changed_.reset();
    buttons_changed_.fill(false);
    spot_fixed_ = modifiers_fixed_ = false;
    for (std::size_t taken = 0; taken < per_frame && !events_.empty(); ++taken) {
        const Event& event = events_.front();
        if (!take(event)) break;
        if (counted(event)) --bounded_;
        if (event.kind != Kind::move && event.kind != Kind::leave) frame_.acted = true;
        events_.pop_front();
    }
    return frame_;
}

void feed_imgui(const FrameInput& input, ImGuiIO& io) {
    static_assert(FrameInput::key_count == IM_ARRAYSIZE(ImGuiIO::KeysDown));
    static_assert(FrameInput::button_count == IM_ARRAYSIZE(ImGuiIO::MouseDown));
    for (std::size_t key = 0; key < FrameInput::key_count; ++key)
        io.KeysDown[key] = input.keys[key];
    auto down = [&input](int left, int right) {
        return input.keys[static_cast<std::size_t>(left)] ||
               input.keys[static_cast<std::size_t>(right)];
    };
    // Set before ImGui::NewFrame, which derives io.KeyMods from them, and
    // left alone until the next: the two agree through the whole frame.
    io.KeyCtrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    io.KeySuper = down(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
    for (std::size_t button = 0; button < FrameInput::button_count; ++button)
        io.MouseDown[button] = input.buttons[button];
    io.MousePos = input.pointer ? ImVec2(static_cast<float>(input.pointer->x),
                                         static_cast<float>(input.pointer->y))
                                : ImVec2(-FLT_MAX, -FLT_MAX);
    io.MouseWheel = input.wheel;
    io.MouseWheelH = input.wheel_horizontal;
    for (const unsigned character : input.characters) io.AddInputCharacter(character);
}

}  // namespace velorn
