// The window's input queue: what each frame sees of events that came while
// the loop rested, and that Dear ImGui takes it without one of its checks
// failing.
#include "shell/input_queue.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "support/headless_imgui.hpp"

namespace velorn {
namespace {

const std::map<std::string, int> key_names = {
    {"Alt", GLFW_KEY_LEFT_ALT},
    {"Shift", GLFW_KEY_LEFT_SHIFT},
    {"Ctrl", GLFW_KEY_LEFT_CONTROL},
    {"Super", GLFW_KEY_LEFT_SUPER},
    {"RShift", GLFW_KEY_RIGHT_SHIFT},
    {"K", GLFW_KEY_K},
    {"M", GLFW_KEY_M},
    {"Space", GLFW_KEY_SPACE},
    {"Down", GLFW_KEY_DOWN},
};

std::string spot_text(const std::optional<PointerSpot>& spot) {
    if (!spot) return "@out";
    char text[48];
    std::snprintf(text, sizeof text, "@%g,%g", spot->x, spot->y);
    return text;
}

// What a frame saw that the one before did not, as text.
std::string changes(const FrameInput& before, const FrameInput& now) {
    std::string seen;
    auto add = [&seen](const std::string& part) { seen += (seen.empty() ? "" : " ") + part; };
    if (now.pointer != before.pointer) add(spot_text(now.pointer));
    for (const auto& [name, key] : key_names) {
        const auto index = static_cast<std::size_t>(key);
        if (now.keys[index] != before.keys[index]) add((now.keys[index] ? "+" : "-") + name);
    }
    for (std::size_t b = 0; b < now.buttons.size(); ++b)
        if (now.buttons[b] != before.buttons[b])
            add((now.buttons[b] ? "+b" : "-b") + std::to_string(b));
    for (const unsigned c : now.characters) add(std::string("'") + static_cast<char>(c));
    if (now.wheel != 0) add("w" + std::to_string(static_cast<int>(now.wheel)));
    return seen;
}

// Runs a script on a queue: "Alt+" / "Alt-" press and let go of a key, "'K"
// types a character, "b0+" / "b0-" a mouse button, "m10,20" moves the
// pointer, "leave" takes it out, "w1" turns the wheel, "|" runs a frame. The
// frames' changes, joined by " | ".
std::string replay(InputQueue& queue, const std::string& script) {
    std::istringstream tokens(script);
    std::string token, seen;
    FrameInput shown;
    bool first = true;
    while (tokens >> token) {
        if (token == "|") {
            const FrameInput& frame = queue.take_frame();
            seen += (first ? "" : " | ") + changes(shown, frame);
            shown = frame;
            first = false;
        } else if (token[0] == '\'') {
            queue.character(static_cast<unsigned char>(token[1]));
        } else if (token == "leave") {
            queue.leave();
        } else if (token[0] == 'm') {
            double x = 0, y = 0;
            std::sscanf(token.c_str(), "m%lf,%lf", &x, &y);
            queue.move(x, y);
        } else if (token[0] == 'w') {
            queue.scroll(0, std::stod(token.substr(1)));
        } else if (token[0] == 'b') {
            queue.button(token[1] - '0', token[2] == '+' ? GLFW_PRESS : GLFW_RELEASE);
        } else {
            const std::string name = token.substr(0, token.size() - 1);
            const char action = token.back();
            queue.key(key_names.at(name), action == '+'   ? GLFW_PRESS
                                          : action == '-' ? GLFW_RELEASE
                                                          : GLFW_REPEAT);
        }
    }
    return seen;
}

// A script and the frames it must give, on a new queue.
struct Case {
    const char* name;
    const char* script;
    const char* seen;
};

template <std::size_t N>
void expect_frames(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        InputQueue queue;
        EXPECT_EQ(replay(queue, c.script), c.seen) << c.name;
        EXPECT_FALSE(queue.waiting()) << c.name;
    }
}

TEST(InputQueue, FramesSeeEveryEventInOrderAndEachChangeOnce) {
    const Case cases[] = {
        {"a tap within one rest is down for one frame and up the next",  //
         "Space+ Space- | | |", "+Space | -Space | "},
        {"a double tap within one rest is two presses",  //
         "Space+ Space- Space+ Space- | | | |", "+Space | -Space | +Space | -Space"},
        {"keys of a chord go down together", "Ctrl+ Shift+ K+ K- Shift- Ctrl- | | |",
         "+Ctrl +K +Shift | -K | -Ctrl -Shift"},
        {"a modifier tapped while another is held: the layout switch",  //
         "Alt+ Shift+ Shift- Alt- | |", "+Alt +Shift | -Alt -Shift"},
        {"a modifier let go after a key waits for the next frame, where the key is seen with it",
         "Shift+ K+ 'K Shift- K- | | |", "+K +Shift 'K | -K -Shift | "},
        {"a modifier pressed after a key is not seen with it",  //
         "K+ 'k Shift+ K- Shift- | | |", "+K 'k | -K +Shift | -Shift"},
        {"fast typing with Shift keeps each letter's case",
         "M+ 'm M- Shift+ K+ 'K K- Shift- M+ 'm M- | | | | | |",
         "+M 'm | -M | +K +Shift 'K | -K | +M -Shift 'm | -M"},
        {"repeats are the frame's own business; characters of a held key go in once each",
         "K+ 'k K= 'k K= 'k | K- |", "+K 'k 'k 'k | -K"},
        {"a release without its press changes nothing", "K- Space+ | |", "+Space | "},
        {"characters without a key, and each once", "'a 'b | 'c | |", "'a 'b | 'c | "},
    };
    expect_frames(cases);
}

TEST(InputQueue, AClickCountsWhereItHappened) {
    const Case cases[] = {
        {"a click whose pointer leaves before any frame",  //
         "m10,20 b0+ b0- m300,400 leave | | | |", "@10,20 +b0 | -b0 | @out | "},
        {"a drag: pressed at one spot, let go at another", "m1,1 b0+ m5,5 m9,9 b0- | | |",
         "@1,1 +b0 | @9,9 -b0 | "},
        {"moves merge into the last", "m1,1 m2,2 m3,3 | |", "@3,3 | "},
        {"two buttons at two spots are two frames", "m1,1 b0+ m2,2 b1+ b0- b1- | | | |",
         "@1,1 +b0 | @2,2 -b0 +b1 | -b1 | "},
        {"a wheel turn where it was", "m1,1 w2 w1 m7,7 w1 | | |", "@1,1 w3 | @7,7 w1 | "},
        {"a drag out of the window keeps its spot while the button is held",
         "m5,5 b0+ leave m-20,5 b0- leave | | |", "@5,5 +b0 | @-20,5 -b0 | @out"},
        {"a modifier held for a click", "m3,3 Ctrl+ b0+ b0- Ctrl- | | |",
         "@3,3 +Ctrl +b0 | -b0 | -Ctrl"},
    };
    expect_frames(cases);
}

// A flood of events is held to the queue's bounds and drained at a bounded
// rate, and what it drops leaves no key or button down.
TEST(InputQueue, AFloodIsBounded) {
    InputQueue queue;
    std::mt19937 random(7);
    const int keys[] = {GLFW_KEY_A, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_SPACE, GLFW_KEY_LEFT_ALT};
    for (int i = 0; i < 200000; ++i) {
        switch (random() % 5) {
            case 0:
                queue.key(keys[random() % 4], random() % 3);
                break;
            case 1:
                queue.character('a' + random() % 26);
                break;
            case 2:
                queue.move(random() % 500, random() % 500);
                break;
            case 3:
                queue.button(random() % 3, random() % 2);
                break;
            case 4:
                queue.scroll(0, 1);
                break;
        }
        ASSERT_LE(queue.size(), 2 * InputQueue::capacity + 2 * FrameInput::key_count);
    }
    for (int key : keys) queue.key(key, GLFW_RELEASE);
    for (int button = 0; button < 3; ++button) queue.button(button, GLFW_RELEASE);
    std::size_t frames = 0;
    while (queue.waiting()) {
        const std::size_t before = queue.size();
        const FrameInput& frame = queue.take_frame();
        ASSERT_LE(before - queue.size(), InputQueue::per_frame);
        ASSERT_LE(frame.characters.size(), InputQueue::per_frame);
        ASSERT_LT(++frames, 10 * InputQueue::capacity);
    }
    const FrameInput& rest = queue.take_frame();
    EXPECT_TRUE(rest.keys.none());
    for (const bool button : rest.buttons) EXPECT_FALSE(button);
}

// One frame of a combo at the window's top left through Dear ImGui; whether
// its list is open.
bool combo_frame(const FrameInput& input, ImVec2& combo_spot) {
    ImGuiIO& io = ImGui::GetIO();
    feed_imgui(input, io);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##combo", nullptr, ImGuiWindowFlags_NoDecoration);
    const bool open = ImGui::BeginCombo("##list", "one");
    if (open) {
        ImGui::Selectable("one");
        ImGui::EndCombo();
    }
    combo_spot = ImGui::GetItemRectMin();  // the combo's box, or its list's last row
    ImGui::End();
    ImGui::EndFrame();
    return open;
}

// A combo opens on the release of a click; the click counts where it was,
// though the pointer left before the loop woke.
TEST(InputQueue, ImGuiOpensAComboOnAClickThePointerLeft) {
    test::HeadlessImGui imgui;
    InputQueue queue;
    ImVec2 spot;
    combo_frame(queue.take_frame(), spot);
    queue.move(spot.x + 5, spot.y + 5);
    queue.button(0, GLFW_PRESS);
    queue.button(0, GLFW_RELEASE);
    queue.move(spot.x + 500, spot.y + 500);
    queue.leave();
    bool open = false;
    for (int frame = 0; frame < 4; ++frame) open = combo_frame(queue.take_frame(), spot);
    EXPECT_TRUE(open);
    EXPECT_FALSE(queue.waiting());
}

// The frames of random chords, clicks and typing go through Dear ImGui with
// a text field and a list in focus: its own checks (the modifiers against
// io.KeyMods at the frame's end and in the text field) would end the test.
TEST(InputQueue, ImGuiTakesEveryFrameOfRandomInput) {
    test::HeadlessImGui imgui;
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    for (int key = ImGuiKey_Tab; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = -1;
    io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
    io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
    io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
    io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
    io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    const std::array keys = {GLFW_KEY_LEFT_ALT,   GLFW_KEY_LEFT_SHIFT,  GLFW_KEY_LEFT_CONTROL,
                             GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SHIFT, GLFW_KEY_A,
                             GLFW_KEY_SPACE,      GLFW_KEY_DOWN,        GLFW_KEY_ENTER,
                             GLFW_KEY_BACKSPACE};
    std::array<char, 64> text{};
    int item = 0;
    InputQueue queue;
    std::mt19937 random(33);
    for (int frame = 0; frame < 3000; ++frame) {
        for (int events = static_cast<int>(random() % 6); events > 0; --events) {
            switch (random() % 4) {
                case 0:
                case 1:
                    queue.key(keys[random() % keys.size()], random() % 2);
                    break;
                case 2:
                    queue.character('a' + random() % 26);
                    break;
                case 3:
                    queue.move(random() % 430, random() % 200);
                    queue.button(0, random() % 2);
                    break;
            }
        }
        feed_imgui(queue.take_frame(), io);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("##input", nullptr, ImGuiWindowFlags_NoDecoration);
        if (frame == 0) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##text", text.data(), text.size());
        ImGui::Combo("##list", &item, "one\0two\0three\0");
        ImGui::Button("press");
        ImGui::End();
        ImGui::EndFrame();
        ASSERT_EQ(io.KeyMods, (io.KeyCtrl ? ImGuiKeyModFlags_Ctrl : 0) |
                                  (io.KeyShift ? ImGuiKeyModFlags_Shift : 0) |
                                  (io.KeyAlt ? ImGuiKeyModFlags_Alt : 0) |
                                  (io.KeySuper ? ImGuiKeyModFlags_Super : 0))
            << "frame " << frame;
    }
}

}  // namespace
}  // namespace velorn
