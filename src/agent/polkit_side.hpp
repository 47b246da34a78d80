// polkit's side of the agent: GLib's main loop on a thread of its own, the
// agent's registration for the panel's process, and one request at a time
// with polkit's setuid helper. Nothing of GLib or polkit leaves it; the
// window's thread sees plain events on a channel and asks for steps.
//
// It lives in a module of its own (libvelorn-polkit-side.so, beside the
// bundled libraries), the one part of the program that links polkit and GLib,
// loaded only when the program runs as the agent: the panel itself starts
// without them, and a host without them only loses the agent.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "agent/agent_state.hpp"
#include "agent/secret.hpp"
#include "velorn/channel.hpp"

namespace velorn::agent {

struct PolkitEvent {
    enum class Kind {
        registered,  // `ok`: whether polkit took the registration
        request,     // `text`: polkit's message; `user`: whose password
        prompt,      // `text`: the helper asks (for the password, or more)
        note,        // `text`: an error or notice of the helper
        completed,   // `ok`: whether the helper authorised the user
        withdrawn,   // polkit cancelled the request itself
    };
    Kind kind = Kind::registered;
    bool ok = false;
    std::string text;  // outside text, at most raw_text_limit bytes
    std::string user;
};

// What crosses the thread of an outside text, before the state bounds it.
inline constexpr std::size_t raw_text_limit = 4096;

class PolkitSide {
  public:
    // Lets the thread send what is still queued (the answer to polkit above
    // all), then ends it.
    virtual ~PolkitSide() = default;

    // Each from the window's thread; carried out on GLib's.
    virtual void start_session() = 0;
    virtual void send_password(std::unique_ptr<Secret> password) = 0;
    virtual void answer(Answer answer) = 0;
};

// The module's file, in the folder `lib` beside the program's own folder.
inline constexpr std::string_view polkit_side_module = "libvelorn-polkit-side.so";
// Its one entry: starts the thread, which registers the agent for the
// process `panel` and then sends what happens on `*events`; null when the
// thread cannot start. It answers only the pkexec whose process id the panel
// writes on `pkexec_fd`, which it then owns. The caller owns the result.
inline constexpr char make_polkit_side[] = "velorn_make_polkit_side";
using MakePolkitSide = PolkitSide*(pid_t panel, int pkexec_fd, Sender<PolkitEvent>* events);

// Loads the module beside this program's own file and makes its side; null
// when the module or its libraries (polkit's and GLib's, the host's) are
// not there. The module stays loaded for the rest of the run: GLib's types
// cannot be unregistered.
std::unique_ptr<PolkitSide> load_polkit_side(pid_t panel, int pkexec_fd,
                                             Sender<PolkitEvent> events);

}  // namespace velorn::agent
