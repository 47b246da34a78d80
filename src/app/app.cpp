#include "app/app.hpp"

#include <type_traits>

#include "app/requests.hpp"

namespace velorn {

App make_app(AppDeps deps) {
    // Both channels need the wake callback, so it is copied here rather than moved.
    auto [reply_tx, reply_rx] = make_channel<Reply>(deps.wake);
    auto [update_tx, update_rx] = make_channel<UpdateItem>(deps.wake);
    App app{
        .reply_tx = std::move(reply_tx),
        .reply_rx = std::move(reply_rx),
        .update_tx = std::move(update_tx),
        .update_rx = std::move(update_rx),
        .servers = {},
        .status = std::nullopt,
        .error = std::nullopt,
        .update = std::nullopt,
        .update_message = std::nullopt,
        // A clock that cannot go back 10 s (a machine just booted) still gets
        // a first poll that is due at once: the epoch is older than 2 s too.
        .last_poll = deps.now - std::min<Clock::duration>(std::chrono::seconds(10),
                                                          deps.now.time_since_epoch()),
        .busy = false,
        .background_busy = false,
        .exchange = std::move(deps.exchange),
        .start_worker = std::move(deps.start_worker),
    };
    return app;
}

void apply_replies(App& app) {
    // The flag clears before the outcome is examined, so a failed exchange cannot block later
    // requests. On failure the old servers and status stay; when several replies wait, the last
    // one decides whether an error remains.
    while (auto reply = app.reply_rx.try_receive()) {
        (reply->foreground ? app.busy : app.background_busy) = false;
        if (!reply->outcome.ok()) {
            app.error = reply->outcome.error();
            continue;
        }
        Response& response = reply->outcome.value();
        if (response.status) app.status = std::move(response.status);
        if (response.servers) app.servers = std::move(*response.servers);
        app.error.reset();
    }
}

void apply_update_messages(App& app) {
    while (auto item = app.update_rx.try_receive()) {
        if (!item->ok()) {
            app.update_message = item->error();
            continue;
        }
        std::visit(
            [&app](auto& message) {
                if constexpr (std::is_same_v<std::decay_t<decltype(message)>, Checked>) {
                    app.update = std::move(message.update);
                } else {
                    app.update_message = std::move(message.text);
                }
            },
            item->value());
    }
}

void poll_if_due(App& app, Clock::time_point now) {
    // background_busy is not tested here: send_background drops the poll in that case, yet
    // last_poll has moved, so the next try comes 2 s later.
    if (app.busy || now - app.last_poll < std::chrono::seconds(2)) return;
    app.last_poll = now;
    // Until a server list has arrived, each poll asks for the catalog.
    send_background(app, app.servers.empty() ? Request::catalog() : Request::status());
}

void poll_clock_restarted(App& app, Clock::time_point now) {
    app.last_poll = now;
}

void run_frame_logic(App& app, Clock::time_point now) {
    apply_replies(app);
    apply_update_messages(app);
    poll_if_due(app, now);
}

}  // namespace velorn
