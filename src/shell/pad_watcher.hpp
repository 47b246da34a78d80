// Presses on game controllers that come and go while the window loop rests.
// GLFW reads a pad only when asked, once a frame, so a tap whose press and
// release both fall between two frames never reaches the navigation; this
// watcher waits on the pads' input nodes itself, keeps every press until the
// next frame takes it, and wakes the loop for that frame.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/gamepad.hpp"
#include "velorn/unique_fd.hpp"

struct input_event;

namespace velorn {

// Whether an open input node belongs to a game controller: one that has the
// gamepad buttons.
bool is_gamepad_node(int fd);

// The controls the watcher follows on one pad.
struct PadState {
    std::array<int, 2> hat{};  // the d-pad as an axis pair, x and y: -1, 0 or 1
    GamepadNav buttons;        // the d-pad's and the face buttons that are down
};

// A pad's state as the kernel holds it now (EVIOCGABS, EVIOCGKEY); nothing
// when the node cannot tell.
std::optional<PadState> read_pad_state(int fd);

class PadWatcher {
  public:
    // Far more than anyone plugs in; a bound so that nothing can swell.
    static constexpr std::size_t max_pads = 16;

    // Watches the event nodes in `dir` that `probe` accepts, those there now
    // and those that appear later. `wake` is called on the watcher's own
    // thread after each batch of input that holds a press. `read_state` asks
    // a pad for its state when it is first watched and after its events
    // overflowed. Never fails: what cannot be watched (no such folder, no
    // inotify) is simply not watched.
    explicit PadWatcher(std::function<void()> wake, std::string dir = "/dev/input",
                        std::function<bool(int fd)> probe = is_gamepad_node,
                        std::function<std::optional<PadState>(int fd)> read_state = read_pad_state);
    ~PadWatcher();
    PadWatcher(const PadWatcher&) = delete;
    PadWatcher& operator=(const PadWatcher&) = delete;

    // The controls pressed since the previous call: once a frame, from the
    // window's thread. Buttons and the d-pad only; the left stick stays with
    // GLFW's reading.
    GamepadNav take_presses();

    // How many nodes are watched now.
    std::size_t watched() const { return watched_.load(); }

  private:
    struct Pad {
        UniqueFd fd;
        dev_t device = 0;
        ino_t inode = 0;
        PadState state;
        bool dropping = false;  // the kernel's queue overflowed: wait for the next report
    };

    void scan();
    void add(std::string_view name);
    void follow(Pad& pad, const input_event& event, GamepadNav& pressed);
    bool drain(Pad& pad, GamepadNav& pressed);
    void read_directory();
    void run();

    std::function<void()> wake_;
    std::string dir_;
    std::function<bool(int)> probe_;
    std::function<std::optional<PadState>(int)> read_state_;
    UniqueFd stop_;
    UniqueFd inotify_;
    std::vector<Pad> pads_;  // the watcher thread's alone once that runs
    std::atomic<unsigned> presses_{0};
    std::atomic<std::size_t> watched_{0};
    std::thread thread_;
};

}  // namespace velorn
