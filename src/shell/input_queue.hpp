// Every input of the window, in the order it happened, handed to Dear ImGui
// one frame's worth at a time. This ImGui reads the keys, the buttons and the
// pointer as they stand when a frame begins, so whatever happened in between
// would be lost or reordered: a key tapped while the loop rests would be up
// again before any frame saw it down, a click would count where the pointer
// has gone since, and a modifier let go in the middle of a frame would make
// ImGui's own checks end the program. The window system's callbacks only
// record here; each frame takes the longest run of events that ImGui can see
// at once without losing one.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

struct ImGuiIO;

namespace velorn {

// Window coordinates of the pointer, in the window's points.
struct PointerSpot {
    double x = 0;
    double y = 0;
    bool operator==(const PointerSpot&) const = default;
};

// What one frame is to see: the keys and buttons down, where the pointer is
// (none while it is outside), the wheel's turn and the characters typed.
struct FrameInput {
    static constexpr std::size_t key_count = 512;   // ImGui's io.KeysDown; GLFW's codes end at 348
    static constexpr std::size_t button_count = 5;  // ImGui's io.MouseDown

    std::bitset<key_count> keys;
    std::array<bool, button_count> buttons{};
    std::optional<PointerSpot> pointer;
    float wheel = 0;             // vertical, up positive
    float wheel_horizontal = 0;  // right positive
    std::vector<unsigned> characters;
    // Whether this frame took a key, character, button or wheel turn: what
    // may take ImGui more frames to show. (A move shows as a hover in the
    // frame that takes it.)
    bool acted = false;
};

class InputQueue {
  public:
    // Presses, characters and wheel turns waiting at most; more are dropped
    // (with the release of a dropped press), so that a flood cannot swell
    // the queue. Releases and moves are bounded by these: each release ends
    // one press, and consecutive moves are merged into one.
    static constexpr std::size_t capacity = 1024;
    // Events one frame takes at most, so that a flood never makes a frame
    // longer than its drawing.
    static constexpr std::size_t per_frame = 64;

    // From GLFW's callbacks, with GLFW's codes; key repeats are ignored, as
    // ImGui times its own from how long a key has been down.
    void key(int key, int action);
    void character(unsigned codepoint);
    // At the pointer's last recorded spot.
    void button(int button, int action);
    void move(double x, double y);
    // The pointer left the window; while a button is held it is still where
    // it was last seen, as the drag goes on.
    void leave();
    void scroll(double horizontal, double vertical);

    // The next frame's input: the events from the front of the queue that
    // fit into one frame. A frame sees each key and button change at most
    // once (a press and its release go to different frames), a button
    // change or wheel turn at the spot it happened, and no modifier change
    // after another key, button, character or wheel turn, so that the
    // modifiers ImGui reads at the frame's start hold for the whole frame.
    const FrameInput& take_frame();

    // Whether events are waiting for a frame.
    bool waiting() const { return !events_.empty(); }
    std::size_t size() const { return events_.size(); }

  private:
    enum class Kind { key, character, button, move, leave, scroll };
    struct Event {
        Kind kind = Kind::key;
        int code = 0;  // key, button or character
        bool down = false;
        std::optional<PointerSpot> spot;  // of a button, move or wheel turn
        double horizontal = 0, vertical = 0;
    };
    // What the last recorded event leaves down, to drop what changes nothing.
    struct Tail {
        std::bitset<FrameInput::key_count> keys;
        std::array<bool, FrameInput::button_count> buttons{};
        std::optional<PointerSpot> pointer;
    };

    // Whether the event counts against capacity.
    static bool counted(const Event& event);
    bool room_for_more() const { return bounded_ < capacity; }
    void push(const Event& event);
    // Applies the front event to frame_ if it fits into this frame.
    bool take(const Event& event);

    std::deque<Event> events_;
    std::size_t bounded_ = 0;  // presses, characters and wheel turns in events_
    Tail tail_;
    FrameInput frame_;
    // Of the frame being taken.
    std::bitset<FrameInput::key_count> keys_changed_;
    std::array<bool, FrameInput::button_count> buttons_changed_{};
    bool spot_fixed_ = false;
    bool modifiers_fixed_ = false;
};

// Writes a frame's input into ImGui's, between the platform backend's new
// frame (which reads GLFW's state of the moment) and ImGui::NewFrame.
void feed_imgui(const FrameInput& input, ImGuiIO& io);

}  // namespace velorn
