#include "main/pad_watcher.hpp"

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
#include <memory>
#include <system_error>
#include <utility>

namespace velorn {

namespace {

enum : unsigned {
    activate_bit = 1u << 0,
    cancel_bit = 1u << 1,
    left_bit = 1u << 2,
    right_bit = 1u << 3,
    up_bit = 1u << 4,
    down_bit = 1u << 5,
};

GamepadNav nav_of(unsigned bits) {
    return {.activate = (bits & activate_bit) != 0,
            .cancel = (bits & cancel_bit) != 0,
            .left = (bits & left_bit) != 0,
            .right = (bits & right_bit) != 0,
            .up = (bits & up_bit) != 0,
            .down = (bits & down_bit) != 0};
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

// The control an event presses, by the kernel's gamepad convention; 0 for
// releases, autorepeats and everything the panel does not use.
unsigned press_in(const input_event& event, std::array<int, 2>& hat) {
    if (event.type == EV_KEY && event.value == 1) {
        switch (event.code) {
            case BTN_SOUTH:
                return activate_bit;
            case BTN_EAST:
                return cancel_bit;
            case BTN_DPAD_LEFT:
                return left_bit;
            case BTN_DPAD_RIGHT:
                return right_bit;
            case BTN_DPAD_UP:
                return up_bit;
            case BTN_DPAD_DOWN:
                return down_bit;
            default:
                return 0;
        }
    }
    if (event.type != EV_ABS || (event.code != ABS_HAT0X && event.code != ABS_HAT0Y)) return 0;
    // A hat reports positions, not presses: a press is a move off the
    // centre or across it.
    const bool x = event.code == ABS_HAT0X;
    const int now = sign(event.value);
    const int was = std::exchange(hat[x ? 0 : 1], now);
    if (now == 0 || now == was) return 0;
    if (x) return now < 0 ? left_bit : right_bit;
    return now < 0 ? up_bit : down_bit;
}

}  // namespace

bool is_gamepad_node(int fd) {
    constexpr std::size_t long_bits = sizeof(unsigned long) * CHAR_BIT;
    unsigned long keys[KEY_MAX / long_bits + 1] = {};
    if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) return false;
    return (keys[BTN_GAMEPAD / long_bits] >> (BTN_GAMEPAD % long_bits)) & 1;
}

PadWatcher::PadWatcher(std::function<void()> wake, std::string dir,
                       std::function<bool(int fd)> probe)
    : wake_(std::move(wake)),
      dir_(std::move(dir)),
      probe_(std::move(probe)),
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
    pads_.push_back(Pad{.fd = std::move(fd), .device = node.st_dev, .inode = node.st_ino});
}

// Reads all that is waiting; false once the node is gone (unplugged).
bool PadWatcher::drain(Pad& pad, unsigned& pressed) {
    input_event events[64];
    for (;;) {
        const ssize_t count = ::read(pad.fd.get(), events, sizeof events);
        if (count > 0) {
            const std::size_t whole = static_cast<std::size_t>(count) / sizeof events[0];
            for (std::size_t i = 0; i < whole; ++i) pressed |= press_in(events[i], pad.hat);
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
        unsigned pressed = 0;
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
        if (pressed == 0) continue;
        presses_.fetch_or(pressed);
        if (wake_) wake_();
    }
}

}  // namespace velorn
