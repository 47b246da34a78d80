#include "shell/pad_watcher.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <iterator>
#include <memory>
#include <system_error>
#include <utility>

namespace velorn {

namespace {

constexpr std::size_t long_bits = sizeof(unsigned long) * CHAR_BIT;

// The buttons watched, by the kernel's gamepad convention. The left stick
// stays with GLFW's reading.
constexpr std::pair<int, bool GamepadNav::*> watched_buttons[] = {
    {BTN_SOUTH, &GamepadNav::activate}, {BTN_EAST, &GamepadNav::cancel},
    {BTN_DPAD_LEFT, &GamepadNav::left}, {BTN_DPAD_RIGHT, &GamepadNav::right},
    {BTN_DPAD_UP, &GamepadNav::up},     {BTN_DPAD_DOWN, &GamepadNav::down},
};

unsigned bits_of(const GamepadNav& nav) {
    unsigned bits = 0;
    for (std::size_t i = 0; i < std::size(gamepad_controls); ++i)
        if (nav.*gamepad_controls[i]) bits |= 1u << i;
    return bits;
}

GamepadNav nav_of(unsigned bits) {
    GamepadNav nav;
    for (std::size_t i = 0; i < std::size(gamepad_controls); ++i)
        nav.*gamepad_controls[i] = (bits >> i) & 1;
    return nav;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

// The pad's state after one event; autorepeats and what the panel does not
// use change nothing.
PadState after(PadState state, const input_event& event) {
    if (event.type == EV_KEY && (event.value == 0 || event.value == 1)) {
        for (const auto& [code, control] : watched_buttons)
            if (event.code == code) state.buttons.*control = event.value == 1;
    } else if (event.type == EV_ABS && (event.code == ABS_HAT0X || event.code == ABS_HAT0Y)) {
        state.hat[event.code == ABS_HAT0X ? 0 : 1] = sign(event.value);
    }
    return state;
}

// The presses that lead from one state to the next. A hat reports
// positions, not presses: a press is a move off the centre or across it.
GamepadNav presses_between(const PadState& was, const PadState& now) {
    GamepadNav pressed = without(now.buttons, was.buttons);
    const auto moved = [&](int axis) {
        return now.hat[axis] != 0 && now.hat[axis] != was.hat[axis];
    };
    if (moved(0)) (now.hat[0] < 0 ? pressed.left : pressed.right) = true;
    if (moved(1)) (now.hat[1] < 0 ? pressed.up : pressed.down) = true;
    return pressed;
}

}  // namespace

bool is_gamepad_node(int fd) {
    unsigned long keys[KEY_MAX / long_bits + 1] = {};
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) return false;
    return (keys[BTN_GAMEPAD / long_bits] >> (BTN_GAMEPAD % long_bits)) & 1;
}

std::optional<PadState> read_pad_state(int fd) {
    unsigned long keys[KEY_MAX / long_bits + 1] = {};
    if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys) < 0) return std::nullopt;
    PadState state;
    for (const auto& [code, control] : watched_buttons)
        state.buttons.*control = (keys[code / long_bits] >> (code % long_bits)) & 1;
    // A pad without a hat has its d-pad as buttons, and its hat stays centred.
    for (const int axis : {ABS_HAT0X, ABS_HAT0Y}) {
        input_absinfo hat{};
        if (::ioctl(fd, EVIOCGABS(axis), &hat) == 0)
            state.hat[axis == ABS_HAT0X ? 0 : 1] = sign(hat.value);
    }
    return state;
}

PadWatcher::PadWatcher(std::function<void()> wake, std::string dir,
                       std::function<bool(int fd)> probe,
                       std::function<std::optional<PadState>(int fd)> read_state)
    : wake_(std::move(wake)),
      dir_(std::move(dir)),
      probe_(std::move(probe)),
      read_state_(std::move(read_state)),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!stop_.valid()) return;  // a thread that could not be stopped is not started
    // Watched before the first look, so that no node falls between the two.
    // IN_ATTRIB since udev grants access only after the node is made.
    inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (inotify_.valid() &&
        ::inotify_add_watch(inotify_.get(), dir_.c_str(), IN_CREATE | IN_ATTRIB) < 0) {
        inotify_.reset();
    }
    scan();
    watched_ = pads_.size();
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        pads_.clear();
        inotify_.reset();
        watched_ = 0;
    }
}

PadWatcher::~PadWatcher() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // The only write to it: an eventfd's counter cannot overflow from one.
    [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
    thread_.join();
}

GamepadNav PadWatcher::take_presses() {
    return nav_of(presses_.exchange(0));
}

void PadWatcher::scan() {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dir_.c_str()), ::closedir);
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir.get())) add(entry->d_name);
}

void PadWatcher::add(std::string_view name) {
    if (!name.starts_with("event") || pads_.size() >= max_pads) return;
    const std::string path = dir_ + '/' + std::string(name);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat node;
    if (!fd.valid() || ::fstat(fd.get(), &node) != 0) return;
    // A watched node is told of again at each change of its permissions.
    for (const Pad& pad : pads_) {
        if (pad.device == node.st_dev && pad.inode == node.st_ino) return;
    }
    if (!probe_(fd.get())) return;
    // What is held already was pressed before the watch began.
    const PadState state = read_state_(fd.get()).value_or(PadState{});
    pads_.push_back(
        Pad{.fd = std::move(fd), .device = node.st_dev, .inode = node.st_ino, .state = state});
}

// One event into the pad's state, adding the presses it makes to `pressed`.
void PadWatcher::follow(Pad& pad, const input_event& event, GamepadNav& pressed) {
    PadState next = pad.state;
    if (event.type == EV_SYN && event.code == SYN_DROPPED) {
        pad.dropping = true;
    } else if (!pad.dropping) {
        next = after(pad.state, event);
    } else if (event.type == EV_SYN && event.code == SYN_REPORT) {
        // Events were lost, and those since are a report's remains: ask the
        // pad where it is instead, so that a press made meanwhile counts and
        // one still held does not count twice.
        pad.dropping = false;
        next = read_state_(pad.fd.get()).value_or(pad.state);
    }
    pressed = merged(pressed, presses_between(pad.state, next));
    pad.state = next;
}

// Reads all that is waiting; false once the node is gone (unplugged).
bool PadWatcher::drain(Pad& pad, GamepadNav& pressed) {
    input_event events[64];
    for (;;) {
        const ssize_t count = ::read(pad.fd.get(), events, sizeof events);
        if (count > 0) {
            const std::size_t whole = static_cast<std::size_t>(count) / sizeof events[0];
            for (std::size_t i = 0; i < whole; ++i) follow(pad, events[i], pressed);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        return count < 0 && errno == EAGAIN;  // end of file or ENODEV otherwise
    }
}

void PadWatcher::read_directory() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(inotify_.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events were lost: look at the whole folder again.
            if (event->mask & IN_Q_OVERFLOW) scan();
            if (event->len > 0) add(event->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void PadWatcher::run() {
    std::vector<pollfd> polled;
    for (;;) {
        polled.clear();
        polled.push_back({.fd = stop_.get(), .events = POLLIN, .revents = 0});
        polled.push_back({.fd = inotify_.get(), .events = POLLIN, .revents = 0});
        for (const Pad& pad : pads_) {
            polled.push_back({.fd = pad.fd.get(), .events = POLLIN, .revents = 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;  // nothing more is watched rather than spinning on an error
        }
        if (polled[0].revents != 0) return;
        GamepadNav pressed;
        // From the back, so that dropping a pad leaves the ones before it
        // where their entries in `polled` are.
        for (std::size_t i = pads_.size(); i-- > 0;) {
            if (polled[2 + i].revents != 0 && !drain(pads_[i], pressed)) {
                pads_.erase(pads_.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        // After the pads: a node unplugged and a new one under its name in
        // the same round leave room under the cap for the new one.
        if (polled[1].revents != 0) read_directory();
        watched_ = pads_.size();
        if (!pressed.any()) continue;
        presses_.fetch_or(bits_of(pressed));
        if (wake_) wake_();
    }
}

}  // namespace velorn
