// Presses caught between frames, with FIFOs in a temporary folder standing in
// for the pads' event nodes.
#include "shell/pad_watcher.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/pad_focus.hpp"
#include "support/test_support.hpp"

namespace velorn {
namespace {

using test::TempDir;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto deadline = 10s;

// A FIFO is a pad here, unless it has no permissions at all: that stands for
// a node udev has not opened up yet, which as root could still be opened.
bool fifo_pad(int fd) {
    struct stat node;
    return ::fstat(fd, &node) == 0 && S_ISFIFO(node.st_mode) && (node.st_mode & 0777) != 0;
}

// Counts the watcher's calls to wake, for a test to wait on.
class Wakes {
  public:
    std::function<void()> callback() {
        return [this] {
            std::lock_guard lock(mutex_);
            ++count_;
            changed_.notify_all();
        };
    }
    bool reach(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, deadline, [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

bool eventually(const std::function<bool()>& holds) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void make_fifo(const fs::path& node, mode_t mode = 0600) {
    ASSERT_EQ(::mkfifo(node.c_str(), mode), 0) << node;
    ASSERT_EQ(::chmod(node.c_str(), mode), 0) << node;  // past the umask
}

// The writing end of a FIFO pad; a FIFO opens for writing only while someone
// holds it open for reading, so an invalid result means nobody watches it.
// Closing what this returns unplugs the pad.
UniqueFd open_writer(const fs::path& node) {
    return UniqueFd(::open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
}

input_event event(int type, int code, int value) {
    input_event e{};
    e.type = static_cast<__u16>(type);
    e.code = static_cast<__u16>(code);
    e.value = value;
    return e;
}
input_event key(int code, int value) {
    return event(EV_KEY, code, value);
}
input_event hat(int axis, int value) {
    return event(EV_ABS, axis, value);
}

// One report, in one write so that it arrives whole, as the kernel hands it over.
void send(int fd, std::vector<input_event> events) {
    events.push_back(event(EV_SYN, SYN_REPORT, 0));
    const auto size = static_cast<ssize_t>(events.size() * sizeof(input_event));
    ASSERT_EQ(::write(fd, events.data(), static_cast<std::size_t>(size)), size);
}

// What a FIFO pad's kernel would answer when asked for the pad's state.
class DeviceState {
  public:
    void set(const PadState& state) {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    std::function<std::optional<PadState>(int)> reader() {
        return [this](int) {
            std::lock_guard lock(mutex_);
            return std::optional(state_);
        };
    }

  private:
    std::mutex mutex_;
    PadState state_;
};

// One FIFO pad in a folder of its own, watched, with its writing end. The
// watcher's wakes reach `wakes`, and `focused_wakes` as the window's loop
// gets them.
struct OnePad {
    TempDir dir;
    // Made before the watcher, whose first scan must find it.
    bool node_made = (make_fifo(dir.path() / "event0"), true);
    DeviceState device;
    Wakes wakes;
    PadFocus focus{true};
    Wakes focused_wakes;
    PadWatcher watcher{[all = wakes.callback(), focused = focus.waking(focused_wakes.callback())] {
                           focused();  // first, so a test that saw `wakes` sees it done
                           all();
                       },
                       dir.path().string(), fifo_pad, device.reader()};
    UniqueFd pad = open_writer(dir.path() / "event0");

    bool ready() const { return watcher.watched() == 1 && pad.valid(); }
};

// ImGui's navigation driven as the window's loop drives it, with no pad
// reading anything down: only the watcher's presses reach it.
class NavFrames {
  public:
    NavFrames() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(430, 560);
        io.DeltaTime = 1.0f / 60;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        unsigned char* pixels;
        int width, height;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    }
    ~NavFrames() { ImGui::DestroyContext(); }

    // Runs `count` frames; how many saw Activate pressed.
    int activations(OnePad& one, int count) {
        int presses = 0;
        for (int i = 0; i < count; ++i) {
            feed_gamepads(one.focus.take(GamepadNav{}, one.watcher.take_presses()).nav,
                          ImGui::GetIO());
            ImGui::NewFrame();
            if (ImGui::IsNavInputTest(ImGuiNavInput_Activate, ImGuiInputReadMode_Pressed))
                ++presses;
            ImGui::EndFrame();
        }
        return presses;
    }
};

TEST(PadWatcher, ReportsEachPressOnceToTheNextTake) {
    constexpr int x = ABS_HAT0X, y = ABS_HAT0Y;
    // Each round is one report, then one take; each holds a press, which wakes.
    struct Round {
        std::vector<input_event> events;
        GamepadNav presses;
    };
    struct Case {
        const char* name;
        std::vector<Round> rounds;
    } cases[] = {
        {"A, then B",
         {{{key(BTN_SOUTH, 1)}, {.activate = true}}, {{key(BTN_EAST, 1)}, {.cancel = true}}}},
        {"a tap: press and release in one report",
         {{{key(BTN_SOUTH, 1), key(BTN_SOUTH, 0)}, {.activate = true}}}},
        {"the d-pad buttons, all between two takes",
         {{{key(BTN_DPAD_UP, 1), key(BTN_DPAD_UP, 0), key(BTN_DPAD_DOWN, 1), key(BTN_DPAD_LEFT, 1),
            key(BTN_DPAD_RIGHT, 1)},
           {.left = true, .right = true, .up = true, .down = true}}}},
        {"releases and autorepeat are no presses",
         {{{key(BTN_SOUTH, 1)}, {.activate = true}},
          {{key(BTN_SOUTH, 2), key(BTN_SOUTH, 0), key(BTN_EAST, 1)}, {.cancel = true}}}},
        {"the same control again after a take",
         {{{key(BTN_DPAD_DOWN, 1), key(BTN_DPAD_DOWN, 0)}, {.down = true}},
          {{key(BTN_DPAD_DOWN, 1), key(BTN_DPAD_DOWN, 0)}, {.down = true}}}},
        {"the hat, up negative", {{{hat(x, -1), hat(y, -1)}, {.left = true, .up = true}}}},
        {"the hat, down positive", {{{hat(x, 1), hat(y, 1)}, {.right = true, .down = true}}}},
        {"the hat straight across the centre",
         {{{hat(x, -1), hat(x, 1)}, {.left = true, .right = true}}}},
        {"a held hat is one press, back and out again another",
         {{{hat(y, 1)}, {.down = true}},
          {{hat(y, 1), key(BTN_EAST, 1)}, {.cancel = true}},
          {{hat(y, 0), hat(y, 1)}, {.down = true}}}},
        {"other buttons, the sticks and triggers are not watched",
         {{{key(BTN_NORTH, 1), key(BTN_WEST, 1), key(BTN_START, 1), key(BTN_MODE, 1),
            key(BTN_TL, 1), event(EV_ABS, ABS_X, -32768), event(EV_ABS, ABS_Y, 32767),
            event(EV_ABS, ABS_Z, 255), key(BTN_SOUTH, 1)},
           {.activate = true}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnePad one;
        ASSERT_TRUE(one.ready());
        PadWatcher& watcher = one.watcher;
        Wakes& wakes = one.wakes;
        const UniqueFd& pad = one.pad;
        int round = 0;
        for (const Round& r : c.rounds) {
            send(pad.get(), r.events);
            ASSERT_TRUE(wakes.reach(++round)) << round;
            EXPECT_EQ(watcher.take_presses(), r.presses) << round;
            EXPECT_EQ(watcher.take_presses(), GamepadNav{}) << round;
        }
    }
}

// The real probe, on what else may be named like an event node.
TEST(PadWatcher, IgnoresNodesThatAreNoGamepad) {
    TempDir dir;
    const input_event press = key(BTN_SOUTH, 1);
    test::write_file(dir.path() / "event0",
                     std::string(reinterpret_cast<const char*>(&press), sizeof press));
    make_fifo(dir.path() / "event1");
    fs::create_symlink("/dev/null", dir.path() / "event2");
    fs::create_directory(dir.path() / "event3");
    Wakes wakes;
    PadWatcher watcher(wakes.callback(), dir.path().string());
    EXPECT_EQ(watcher.watched(), 0u);
    EXPECT_FALSE(open_writer(dir.path() / "event1").valid()) << "the FIFO is still held open";
    EXPECT_EQ(watcher.take_presses(), GamepadNav{});
    EXPECT_EQ(wakes.count(), 0);

    PadWatcher nowhere(wakes.callback(), (dir.path() / "missing").string());
    EXPECT_EQ(nowhere.watched(), 0u);
    EXPECT_EQ(nowhere.take_presses(), GamepadNav{});
}

TEST(PadWatcher, PicksUpNodesAsTheyAppear) {
    TempDir dir;
    Wakes wakes;
    PadWatcher watcher(wakes.callback(), dir.path().string(), fifo_pad);
    ASSERT_EQ(watcher.watched(), 0u);

    // The folder's events are taken in order: once the last node is watched,
    // those before it have been looked at and turned down.
    test::write_file(dir.path() / "event0", "");
    make_fifo(dir.path() / "js0");
    make_fifo(dir.path() / "event1", 0);  // not opened up yet
    make_fifo(dir.path() / "event2");
    ASSERT_TRUE(eventually([&] { return watcher.watched() >= 1; }));
    EXPECT_EQ(watcher.watched(), 1u);
    EXPECT_FALSE(open_writer(dir.path() / "js0").valid()) << "a node not named event* is held";
    EXPECT_EQ(wakes.count(), 0);

    // udev's change of permissions lets the node in, and telling of a node
    // already watched does not add it twice.
    ASSERT_EQ(::chmod((dir.path() / "event1").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((dir.path() / "event2").c_str(), 0640), 0);
    make_fifo(dir.path() / "event3");
    ASSERT_TRUE(eventually([&] { return watcher.watched() >= 3; }));
    EXPECT_EQ(watcher.watched(), 3u);

    const UniqueFd first = open_writer(dir.path() / "event1");
    const UniqueFd second = open_writer(dir.path() / "event2");
    ASSERT_TRUE(first.valid() && second.valid());
    send(first.get(), {key(BTN_SOUTH, 1)});
    ASSERT_TRUE(wakes.reach(1));
    send(second.get(), {key(BTN_EAST, 1)});
    ASSERT_TRUE(wakes.reach(2));
    EXPECT_EQ(watcher.take_presses(), (GamepadNav{.activate = true, .cancel = true}));
}

TEST(PadWatcher, LetsGoOfAnUnpluggedPadAndTakesItsSuccessor) {
    TempDir dir;
    const fs::path node = dir.path() / "event0";
    make_fifo(node);
    Wakes wakes;
    PadWatcher watcher(wakes.callback(), dir.path().string(), fifo_pad);
    ASSERT_EQ(watcher.watched(), 1u);
    UniqueFd pad = open_writer(node);
    ASSERT_TRUE(pad.valid());
    pad.reset();  // the end of the stream, as an unplugged pad's ENODEV
    ASSERT_TRUE(eventually([&] { return watcher.watched() == 0; }));
    EXPECT_FALSE(open_writer(node).valid()) << "the old node is still held open";

    // Plugged in again, under the same name.
    fs::remove(node);
    make_fifo(node);
    ASSERT_TRUE(eventually([&] { return watcher.watched() == 1; }));
    pad = open_writer(node);
    ASSERT_TRUE(pad.valid());
    send(pad.get(), {key(BTN_DPAD_LEFT, 1)});
    ASSERT_TRUE(wakes.reach(1));
    EXPECT_EQ(watcher.take_presses(), GamepadNav{.left = true});
}

TEST(PadWatcher, WatchesNoMoreThanItsBound) {
    TempDir dir;
    for (std::size_t i = 0; i < PadWatcher::max_pads + 4; ++i) {
        make_fifo(dir.path() / ("event" + std::to_string(i)));
    }
    PadWatcher watcher({}, dir.path().string(), fifo_pad);
    EXPECT_EQ(watcher.watched(), PadWatcher::max_pads);
}

// The thread sleeps in poll without a timeout, a pad and the folder watched:
// a watcher that did not stop from there would hang this test.
TEST(PadWatcher, StopsWhileWaitingForInput) {
    TempDir dir;
    make_fifo(dir.path() / "event0");
    Wakes wakes;
    auto watcher = std::make_unique<PadWatcher>(wakes.callback(), dir.path().string(), fifo_pad);
    const UniqueFd pad = open_writer(dir.path() / "event0");
    ASSERT_TRUE(pad.valid());
    send(pad.get(), {key(BTN_SOUTH, 1)});
    ASSERT_TRUE(wakes.reach(1));
    watcher.reset();
    EXPECT_FALSE(open_writer(dir.path() / "event0").valid()) << "the pad outlived the watcher";
    EXPECT_EQ(wakes.count(), 1);
}

// End to end, as the window's loop does it: a tap whose press and release
// both come between two frames, while no pad reading shows it down, wakes the
// loop and is one Activate press in ImGui's navigation, not two and not none.
TEST(PadWatcher, ATapBetweenFramesIsOnePressInImGuisNavigation) {
    OnePad one;
    ASSERT_TRUE(one.ready());
    NavFrames frames;
    int presses = frames.activations(one, 1);
    send(one.pad.get(), {key(BTN_SOUTH, 1), key(BTN_SOUTH, 0)});
    ASSERT_TRUE(one.focused_wakes.reach(1));
    presses += frames.activations(one, 4);
    EXPECT_EQ(presses, 1);
}

// Another window in front: a tap neither wakes the loop nor presses, not even
// once the focus is back; the next tap presses once.
TEST(PadWatcher, ATapWhileUnfocusedIsDropped) {
    OnePad one;
    ASSERT_TRUE(one.ready());
    NavFrames frames;
    EXPECT_EQ(frames.activations(one, 1), 0);
    one.focus.set_focused(false);
    // Left waiting in the watcher, with no frame between it and the focus's
    // return.
    send(one.pad.get(), {key(BTN_SOUTH, 1), key(BTN_SOUTH, 0)});
    ASSERT_TRUE(one.wakes.reach(1));
    EXPECT_EQ(one.focused_wakes.count(), 0);
    one.focus.set_focused(true);
    EXPECT_EQ(frames.activations(one, 4), 0);

    send(one.pad.get(), {key(BTN_SOUTH, 1), key(BTN_SOUTH, 0)});
    ASSERT_TRUE(one.focused_wakes.reach(1));
    EXPECT_EQ(frames.activations(one, 4), 1);
}

// The kernel's queue overflowed: what follows up to the next report is a
// report's remains, and the pad's state is asked for instead. Each case ends
// with a tap of B, so that a missing press is told from one not yet read.
TEST(PadWatcher, ResynchronisesAfterDroppedEvents) {
    constexpr int x = ABS_HAT0X, y = ABS_HAT0Y;
    const input_event dropped = event(EV_SYN, SYN_DROPPED, 0);
    struct Case {
        const char* name;
        std::vector<input_event> before;   // a report before the overflow, its presses taken
        std::vector<input_event> remains;  // after SYN_DROPPED, up to the report
        PadState device;                   // where the pad is after the overflow
        GamepadNav presses;
    } cases[] = {
        {"a hat held through it is not pressed again",
         {hat(x, -1)},
         {hat(x, 0), hat(x, -1)},
         {.hat = {-1, 0}},
         {}},
        {"a hat moved during it is pressed once", {}, {hat(y, 0)}, {.hat = {0, 1}}, {.down = true}},
        {"a hat moved across during it", {hat(x, -1)}, {}, {.hat = {1, 0}}, {.right = true}},
        {"a button held through it is not pressed again",
         {key(BTN_SOUTH, 1)},
         {key(BTN_SOUTH, 0), key(BTN_SOUTH, 1)},
         {.buttons = {.activate = true}},
         {}},
        {"a button pressed during it is not lost",
         {},
         {},
         {.buttons = {.activate = true, .up = true}},
         {.activate = true, .up = true}},
        {"the remains press nothing of themselves",
         {},
         {key(BTN_DPAD_LEFT, 1), hat(y, -1)},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnePad one;
        ASSERT_TRUE(one.ready());
        if (!c.before.empty()) {
            send(one.pad.get(), c.before);
            ASSERT_TRUE(one.wakes.reach(1));
            one.watcher.take_presses();
        }
        one.device.set(c.device);
        std::vector<input_event> overflow{dropped};
        overflow.insert(overflow.end(), c.remains.begin(), c.remains.end());
        send(one.pad.get(), overflow);
        send(one.pad.get(), {key(BTN_EAST, 1), key(BTN_EAST, 0)});
        GamepadNav presses;
        ASSERT_TRUE(eventually([&] {
            presses = merged(presses, one.watcher.take_presses());
            return presses.cancel;
        }));
        EXPECT_EQ(presses, merged(c.presses, {.cancel = true}));
    }
}

}  // namespace
}  // namespace velorn
