/*
 * Runs the request functions against a scripted service on a real socket and checks what they
 * leave in App: the two in-flight flags, the status and the error. Sending raises a flag and
 * starts a worker, which calls ipc(); its reply then waits until settle() applies it on the test's
 * own thread. This lets a test look at the flags right after sending, before any reply has been
 * applied.
 */
#include "app/requests.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "daemon/ipc.hpp"
#include "daemon/scripted_service.hpp"
#include "support/test_support.hpp"

namespace velorn {
namespace {

using test::Script;
using test::ScriptedService;
using ::testing::ElementsAre;

const std::string connecting_reply =
    "{\"ok\":true,\"status\":{\"daemon_version\":\"0.1.8\",\"desired_connected\":true,"
    "\"phase\":\"connecting\",\"server_id\":\"germany\",\"access\":\"active\","
    "\"rx_bytes\":0,\"tx_bytes\":0}}\n";

// An App whose workers talk to a socket in a fresh folder, counting the
// workers it starts.
struct Harness {
    test::TempDir dir;
    // Built from dir, and app's exchange copies this path in turn, so the three members must keep
    // this order of declaration.
    std::filesystem::path socket = dir.path() / "control.sock";
    int workers_started = 0;
    App app = make_app(AppDeps{
        .exchange = [path = socket.string()](const Request& r) { return ipc(r, IpcOptions{path}); },
        .start_worker =
            [this](std::function<void()> work) {
                ++workers_started;
                return start_detached_worker(std::move(work));
            },
        .wake = {},
    });

    // Applies replies until nothing is in flight; false if that takes too long.
    bool settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (app.busy || app.background_busy) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            apply_replies(app);
        }
        return true;
    }
};

TEST(Requests, SecondRequestWhileAUserRequestRunsIsDropped) {
    Harness h;
    std::promise<void> release;
    // The service holds its reply until this promise is set, so the first request is certain to be
    // still running when the next ones are sent.
    ScriptedService service(h.socket,
                            Script{{connecting_reply}, false, release.get_future().share()});

    send(h.app, Request::connect());
    send(h.app, Request::disconnect());
    send_background(h.app, Request::status());
    EXPECT_TRUE(h.app.busy);
    EXPECT_FALSE(h.app.background_busy);
    EXPECT_EQ(h.workers_started, 1);

    release.set_value();
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.app.status.has_value());
    EXPECT_EQ(h.app.status->phase, "connecting");
    EXPECT_FALSE(h.app.error.has_value());
    EXPECT_FALSE(h.app.reply_rx.try_receive().has_value()) << "one reply per request";
    EXPECT_THAT(service.finish(), ElementsAre("{\"action\":\"connect\"}\n"));
}

TEST(Requests, UserRequestDuringAPollRunsAtOnce) {
    Harness h;
    std::promise<void> release;
    ScriptedService service(h.socket,
                            Script{{connecting_reply}, false, release.get_future().share()});

    send_background(h.app, Request::catalog());
    send(h.app, Request::connect());
    EXPECT_TRUE(h.app.busy);
    EXPECT_TRUE(h.app.background_busy);
    EXPECT_EQ(h.workers_started, 2);

    release.set_value();
    ASSERT_TRUE(h.settle());
    auto received = service.finish();
    // The two workers race to the socket, so the order of arrival is not fixed.
    std::sort(received.begin(), received.end());
    EXPECT_THAT(received, ElementsAre("{\"action\":\"catalog\"}\n", "{\"action\":\"connect\"}\n"));
}

TEST(Requests, FailuresClearTheirFlagAndShowTheText) {
    Harness h;  // nobody listens on the socket
    // A background request and a user request both fail here. settle() returns true only once both
    // flags are down, so neither failure may leave its flag raised.
    send_background(h.app, Request::catalog());
    send(h.app, Request::connect());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.app.error, service_unreachable_text);
    EXPECT_EQ(h.workers_started, 2);
}

TEST(Requests, RefusedReplyLeavesTheStateAlone) {
    Harness h;
    std::string refused = connecting_reply;
    // The first "true" is the value of ok, so the reply becomes {"ok":false,"error":"Нет
    // доступа","status":... and still carries a full status. That the App's status stays empty
    // shows that a refused reply is not applied.
    refused.replace(refused.find("true"), 4, "false,\"error\":\"Нет доступа\"");
    ScriptedService service(h.socket, Script{{refused}, false, {}});

    send(h.app, Request::connect());
    ASSERT_TRUE(h.settle());
    EXPECT_FALSE(h.app.status.has_value());
    EXPECT_EQ(h.app.error, "Нет доступа");
}

}  // namespace
}  // namespace velorn
