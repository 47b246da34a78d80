// The window's whole state and the per-frame rules that keep it current.
// Only the window's thread touches an App; workers talk back through its
// two channels.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/worker_thread.hpp"
#include "update/update.hpp"
#include "velorn/channel.hpp"
#include "velorn/clock.hpp"
#include "velorn/protocol.hpp"
#include "velorn/result.hpp"

namespace velorn {

// What a request worker posts: which flag it clears, and its outcome.
struct Reply {
    bool foreground = false;
    Result<Response> outcome;
};

using UpdateItem = Result<UpdateMessage>;

// One exchange with the service, run on a worker thread.
using Exchange = std::function<Result<Response>(const Request&)>;

struct App {
    Sender<Reply> reply_tx;
    Receiver<Reply> reply_rx;
    Sender<UpdateItem> update_tx;
    Receiver<UpdateItem> update_rx;

    std::vector<Server> servers;
    std::optional<RuntimeStatus> status;
    std::optional<std::string> error;
    std::optional<Update> update;
    std::optional<std::string> update_message;
    Clock::time_point last_poll;
    bool busy = false;
    bool background_busy = false;

    Exchange exchange;           // how a request worker talks to the service
    WorkerStarter start_worker;  // how workers are started
};

// Everything an App is made from; tests replace the exchange and the starter.
struct AppDeps {
    Exchange exchange;
    WorkerStarter start_worker = start_detached_worker;
    std::function<void()> wake;  // called by any worker that posts a result
    Clock::time_point now = Clock::now();
};

// The initial state: both channels, every field at its start value, and
// last_poll 10 s in the past so the first frame's poll is due at once.
App make_app(AppDeps deps);

// The logic that opens every frame, in this order (run_frame_logic runs all
// three): apply the request workers' replies, apply the update's messages,
// and start a background poll when one is due.
void apply_replies(App& app);
void apply_update_messages(App& app);
void poll_if_due(App& app, Clock::time_point now);
void run_frame_logic(App& app, Clock::time_point now);

// After a run that held the frame (the installer's), which ended at `now`:
// the next poll is due 2 s later, as if one had just been made, so that the
// run's outcome is not replaced in the very next frame.
void poll_clock_restarted(App& app, Clock::time_point now);

}  // namespace velorn
