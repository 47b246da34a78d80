// polkit's side of the agent: GLib's main loop on a thread of its own, the
// agent's registration for the panel's process, and one request at a time
// with polkit's setuid helper. Nothing of GLib or polkit leaves this unit;
// the window's thread sees plain events on a channel and asks for steps.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "agent/agent_state.hpp"
#include "agent/secret.hpp"
#include "app/channel.hpp"

namespace velorn::agent {

struct PolkitEvent {
    enum class Kind {
        registered,  // `ok`: whether polkit took the registration
        request,     // `text`: polkit's message; `user`: whose password
        prompt,      // the helper asks for the password
        note,        // `text`: an error or notice of the helper
        completed,   // `ok`: whether the helper authorised the user
        withdrawn,   // polkit cancelled the request itself
    };
    Kind kind = Kind::registered;
    bool ok = false;
    std::string text;  // outside text, at most kRawTextLimit bytes
    std::string user;
};

// What crosses the thread of an outside text, before the state bounds it.
inline constexpr std::size_t kRawTextLimit = 4096;

class PolkitSide {
  public:
    // Starts the thread, which registers the agent for the process `panel`
    // and then sends what happens on `events`.
    PolkitSide(pid_t panel, Sender<PolkitEvent> events);
    // Lets the thread send what is still queued (the answer to polkit above
    // all), then ends it.
    ~PolkitSide();
    PolkitSide(const PolkitSide&) = delete;
    PolkitSide& operator=(const PolkitSide&) = delete;

    // Each from the window's thread; carried out on GLib's.
    void start_session();
    void send_password(std::unique_ptr<Secret> password);
    void answer(Answer answer);

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace velorn::agent
