// The screen reader's side of the window programs: ATK objects made from the
// window's Tree, served to AT-SPI through the host's atk-bridge, with GLib's
// loop on a thread of its own. Nothing of GLib or ATK leaves it: the window's
// thread hands over copies of its tree and takes the reader's actions from a
// channel, in its own frames.
//
// It lives in a module of its own (libvelorn-a11y.so, beside the bundled
// libraries), the one part of the program that links GLib, ATK and the
// bridge, loaded only while a screen reader runs: the window programs start
// without them, and a host without them only has no reader to serve.
#pragma once

#include <string>
#include <string_view>

#include "shell/a11y_tree.hpp"
#include "velorn/channel.hpp"

namespace velorn::a11y {

// A key of the window's, which the screen reader sees before the window:
// its own commands are the reader's, and the window drops what it takes.
struct Key {
    bool press = true;
    unsigned keysym = 0;     // X's
    unsigned keycode = 0;    // the hardware's
    unsigned modifiers = 0;  // X's mask: Shift 1, Lock 2, Control 4, Alt 8, Num Lock 16, Super 64
    std::string text;        // what it types, or the key's name
    unsigned time = 0;       // in milliseconds
};

// The longest the window waits for the reader's word on one key (it took 2
// to 16 ms); after it the key is the window's.
inline constexpr int key_wait_ms = 30;

class Bridge {
  public:
    // Ends the thread; the objects it served go with it.
    virtual ~Bridge() = default;

    // From the window's thread, with each tree that differs from the last:
    // only copied over, never waiting on the module's thread.
    virtual void show(Tree tree) = 0;

    // From the window's thread: whether the reader took the key. Waits for
    // its answer key_wait_ms at most.
    virtual bool key(const Key& key) = 0;
};

// The module's file, in the folder `lib` beside the program's own folder.
inline constexpr std::string_view bridge_module = "libvelorn-a11y.so";
// Its one entry: starts the thread and the bridge, which sends the screen
// reader's actions on `*actions`; null when the bridge cannot start. The
// caller owns the result.
inline constexpr char make_bridge_entry[] = "velorn_make_a11y_bridge";
using MakeBridge = Bridge*(Sender<Action>* actions);

}  // namespace velorn::a11y
