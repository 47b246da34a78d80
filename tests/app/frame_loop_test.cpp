// The per-frame rules: draining both channels, applying replies, polling.
#include <gtest/gtest.h>

#include <deque>
#include <thread>

#include "app/app.hpp"
#include "app/requests.hpp"

namespace velorn {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Leaves servers unset, which differs from an empty list: applying this reply keeps the catalogue.
Response status_reply(std::string phase) {
    Response response;
    response.ok = true;
    response.status = RuntimeStatus{.daemon_version = "1.0", .phase = std::move(phase)};
    return response;
}

// Leaves the status unset, so applying this reply keeps the last known one.
Response catalog_reply(std::vector<Server> servers) {
    Response response;
    response.ok = true;
    response.servers = std::move(servers);
    return response;
}

// An App whose workers are queued instead of run, so a test decides when
// each exchange finishes and what it answers.
struct FakeWorkers {
    std::deque<std::function<void()>> pending;
    // Filled when a worker runs its exchange, not when the worker is queued.
    std::vector<Request> requests;
    // Makes start_worker report that no thread could be started.
    bool refuse = false;
};

struct Harness {
    FakeWorkers workers;
    Clock::time_point t0 = Clock::time_point(seconds(1000));
    std::deque<Result<Response>> answers;
    App app;

    Harness()
        : app(make_app(AppDeps{
              .exchange =
                  [this](const Request& request) {
                      workers.requests.push_back(request);
                      Result<Response> answer = answers.empty()
                                                    ? Result<Response>(fail("no answer"))
                                                    : std::move(answers.front());
                      if (!answers.empty()) answers.pop_front();
                      return answer;
                  },
              .start_worker =
                  [this](std::function<void()> work) {
                      if (workers.refuse) return false;
                      workers.pending.push_back(std::move(work));
                      return true;
                  },
              .wake = {},
              .now = Clock::time_point(seconds(1000)),
          })) {}

    // Runs the oldest queued worker on the test's own thread. Its reply waits in the channel until
    // the next frame applies it.
    void finish_next_worker() {
        ASSERT_FALSE(workers.pending.empty());
        auto work = std::move(workers.pending.front());
        workers.pending.pop_front();
        work();
    }
};

TEST(AppCreation, StartsIdleWithThePollDueAtOnce) {
    Harness h;
    EXPECT_FALSE(h.app.busy);
    EXPECT_FALSE(h.app.background_busy);
    EXPECT_TRUE(h.app.servers.empty());
    EXPECT_FALSE(h.app.status || h.app.error || h.app.update || h.app.update_message);
    // Ten seconds back is well past the two-second interval, so the first frame polls.
    EXPECT_EQ(h.app.last_poll, h.t0 - seconds(10));

    // A clock just past its epoch still yields a poll that is due at once.
    App early = make_app(AppDeps{.exchange = {}, .now = Clock::time_point(seconds(3))});
    // Ten seconds before this clock's reading lies before its epoch, yet the gap must still reach
    // the poll interval.
    EXPECT_GE(Clock::time_point(seconds(3)) - early.last_poll, seconds(2));
}

TEST(FrameLoop, PollAsksForTheCatalogueUntilOneArrivesThenForStatus) {
    Harness h;
    h.answers.push_back(catalog_reply({}));  // an empty catalogue keeps asking for it
    h.answers.push_back(catalog_reply({Server{.id = "germany"}}));
    h.answers.push_back(status_reply("connected"));

    Clock::time_point now = h.t0;
    // Each round polls, lets the worker finish and moves on two seconds, so the next frame first
    // applies the reply and then finds a poll due. The requests are therefore catalogue, catalogue
    // after the empty list, and status once a server is known.
    for (int round = 0; round < 3; ++round) {
        run_frame_logic(h.app, now);
        ASSERT_TRUE(h.app.background_busy) << round;
        h.finish_next_worker();
        now += seconds(2);
    }
    // Applies the third reply. Any poll this frame queues is not run, so the count below stays at
    // three.
    run_frame_logic(h.app, now);
    ASSERT_EQ(h.workers.requests.size(), 3u);
    EXPECT_EQ(h.workers.requests[0], Request::catalog());
    EXPECT_EQ(h.workers.requests[1], Request::catalog());
    EXPECT_EQ(h.workers.requests[2], Request::status());
    EXPECT_EQ(h.app.servers.size(), 1u);
    EXPECT_EQ(h.app.status->phase, "connected");
}

TEST(FrameLoop, PollWaitsTwoWholeSecondsAndResetsEvenWhenDeclined) {
    Harness h;
    send_background(h.app, Request::catalog());  // the creation step's request, still in flight
    run_frame_logic(h.app, h.t0);
    EXPECT_EQ(h.app.last_poll, h.t0);  // declined, but the clock restarts
    EXPECT_EQ(h.workers.pending.size(), 1u);

    h.finish_next_worker();
    // This frame applies the finished reply, which clears the flag, and is one millisecond too
    // early to set it again.
    run_frame_logic(h.app, h.t0 + milliseconds(1999));
    EXPECT_FALSE(h.app.background_busy);
    run_frame_logic(h.app, h.t0 + seconds(2));
    EXPECT_TRUE(h.app.background_busy);
}

TEST(FrameLoop, NoPollWhileAUserRequestIsInFlight) {
    Harness h;
    send(h.app, Request::connect());
    run_frame_logic(h.app, h.t0 + seconds(30));
    EXPECT_FALSE(h.app.background_busy);
    // Unlike a poll declined because another is running, one held back by a user request leaves
    // last_poll alone, so it is due as soon as that request is done.
    EXPECT_EQ(h.app.last_poll, h.t0 - seconds(10));
    // A user request may start while a poll runs, and a second one is dropped.
    Harness g;
    run_frame_logic(g.app, g.t0);
    send(g.app, Request::connect());
    send(g.app, Request::disconnect());
    // The poll and the connect; the disconnect found busy already set.
    EXPECT_EQ(g.workers.pending.size(), 2u);
    EXPECT_TRUE(g.app.busy && g.app.background_busy);
}

TEST(FrameLoop, RepliesApplyInArrivalOrderAndFailuresKeepStatus) {
    Harness h;
    h.app.servers = {Server{.id = "a"}};
    h.app.reply_tx.send(Reply{true, status_reply("connected")});
    h.app.reply_tx.send(Reply{false, fail("Служба Velorn не установлена или не запущена")});
    // Set by hand, since no worker ran. The two replies carry different flags, so between them
    // they must clear both.
    h.app.busy = h.app.background_busy = true;
    apply_replies(h.app);
    EXPECT_FALSE(h.app.busy);
    EXPECT_FALSE(h.app.background_busy);
    ASSERT_TRUE(h.app.status);
    EXPECT_EQ(h.app.status->phase, "connected");  // a failure never clears the status
    // The failure was sent last. Applied the other way round, the success would have cleared this
    // error.
    EXPECT_EQ(h.app.error, "Служба Velorn не установлена или не запущена");
    EXPECT_EQ(h.app.servers.size(), 1u);

    // A status-only reply keeps the catalogue and clears the error; an empty
    // catalogue replaces it.
    h.app.reply_tx.send(Reply{false, status_reply("blocked")});
    apply_replies(h.app);
    EXPECT_FALSE(h.app.error);
    EXPECT_EQ(h.app.servers.size(), 1u);
    // An empty list counts as a catalogue and replaces the old one, while the status from the
    // reply before it stays.
    h.app.reply_tx.send(Reply{false, catalog_reply({})});
    apply_replies(h.app);
    EXPECT_TRUE(h.app.servers.empty());
    EXPECT_EQ(h.app.status->phase, "blocked");
}

TEST(FrameLoop, UpdateMessagesApplyInOrder) {
    Harness h;
    Update update{.version = "0.1.9"};
    h.app.update_tx.send(UpdateItem(UpdateMessage(Checked{update})));
    h.app.update_tx.send(UpdateItem(UpdateMessage(Downloaded{"first"})));
    // Sent last, so its text must be the one left, and it must not clear the update found by the
    // first message.
    h.app.update_tx.send(UpdateItem(fail("second")));
    apply_update_messages(h.app);
    EXPECT_EQ(h.app.update, update);
    EXPECT_EQ(h.app.update_message, "second");
    // A check that finds nothing clears the update but leaves the message.
    h.app.update_tx.send(UpdateItem(UpdateMessage(Checked{std::nullopt})));
    apply_update_messages(h.app);
    EXPECT_FALSE(h.app.update);
    EXPECT_EQ(h.app.update_message, "second");
}

TEST(Requests, ARefusedThreadReportsAFailureAndClearsTheFlag) {
    Harness h;
    h.workers.refuse = true;
    send(h.app, Request::connect());
    send_background(h.app, Request::status());  // dropped: a user request is pending
    // The failure travels through the reply channel like any other answer, so busy stays set until
    // the replies are applied.
    EXPECT_TRUE(h.app.busy);
    apply_replies(h.app);
    EXPECT_FALSE(h.app.busy);
    EXPECT_EQ(h.app.error, worker_start_failure);
    EXPECT_TRUE(h.workers.requests.empty());
}

TEST(Channel, ManySendersOneReceiverKeepsEachSendersOrder) {
    auto [tx, rx] = make_channel<std::pair<int, int>>();
    constexpr int senders = 4, each = 2000;
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s)
        threads.emplace_back([tx = tx, s] {
            for (int i = 0; i < each; ++i) tx.send({s, i});
        });
    // The number expected next from each sender. Senders may mix freely, but a lost, repeated or
    // reordered item breaks its own sender's count.
    std::vector<int> next(senders, 0);
    int received = 0;
    // try_receive does not wait, so the loop spins until all 8000 items have come.
    while (received < senders * each) {
        if (auto item = rx.try_receive()) {
            EXPECT_EQ(item->second, next[item->first]++);
            ++received;
        }
    }
    for (auto& t : threads) t.join();
    // With the senders joined nothing more can arrive, so an item here would be a surplus one.
    EXPECT_FALSE(rx.try_receive());
}

TEST(Channel, SendingAfterTheReceiverIsGoneFailsQuietly) {
    int wakes = 0;
    auto [tx, rx] = make_channel<int>([&wakes] { ++wakes; });
    EXPECT_TRUE(tx.send(1));
    EXPECT_EQ(wakes, 1);
    { auto gone = std::move(rx); }
    // The block above moved the receiver into a local that died at its closing brace. From then on
    // send returns false and does not call the wake callback.
    EXPECT_FALSE(tx.send(2));
    EXPECT_EQ(wakes, 1);
}

}  // namespace
}  // namespace velorn
