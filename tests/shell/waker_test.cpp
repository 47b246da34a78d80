// Waking the window's loop from workers, and stopping that before the window
// system is shut down.
#include "shell/waker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace velorn {
namespace {

TEST(Waker, NothingIsPostedOnceStopped) {
    int posts = 0;
    Waker waker([&posts] { ++posts; });
    waker.wake();
    EXPECT_EQ(posts, 1);
    waker.stop();
    waker.wake();
    EXPECT_EQ(posts, 1);
}

// A worker inside a post when the shell stops: stop waits for the post to
// end, so the window system is never shut down under it.
TEST(Waker, StopWaitsForAPostUnderWay) {
    std::promise<void> posting;
    std::promise<void> release;
    std::atomic<bool> post_done{false};
    Waker waker([&] {
        posting.set_value();
        release.get_future().wait();
        post_done = true;
    });
    std::thread worker([&waker] { waker.wake(); });
    posting.get_future().wait();
    std::atomic<bool> stopped{false};
    std::thread shell([&] {
        waker.stop();
        stopped = true;
        EXPECT_TRUE(post_done);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopped);
    release.set_value();
    shell.join();
    worker.join();
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace velorn
