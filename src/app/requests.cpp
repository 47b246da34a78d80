#include "app/requests.hpp"

namespace velorn {

namespace {

void start_exchange(App& app, Request request, bool foreground) {
    Sender<Reply> reply_tx = app.reply_tx;
    auto work = [reply_tx, exchange = app.exchange, request = std::move(request), foreground] {
        reply_tx.send(Reply{foreground, exchange(request)});
    };
    if (!app.start_worker(std::move(work))) {
        // The reply carries the failure, so the flag clears in the next frame
        // like after any other failed exchange.
        reply_tx.send(Reply{foreground, fail(worker_start_failure)});
    }
}

}  // namespace

void send(App& app, Request request) {
    if (app.busy) return;
    app.busy = true;
    start_exchange(app, std::move(request), true);
}

void send_background(App& app, Request request) {
    if (app.busy || app.background_busy) return;
    app.background_busy = true;
    start_exchange(app, std::move(request), false);
}

}  // namespace velorn
