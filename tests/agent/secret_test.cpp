// The password's own buffer and the doorbell between GLib's thread and the
// window's.
#include "agent/secret.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>

#include "agent/doorbell.hpp"

namespace velorn::agent {
namespace {

TEST(Secret, KeepsAtMostTheLimitUpToTheFirstNul) {
    EXPECT_STREQ(Secret("hunter2").c_str(), "hunter2");
    EXPECT_EQ(Secret(std::string_view("ab\0cd", 5)).size(), 2u);
    const std::string long_text(password_limit + 50, 'p');
    const Secret cut(long_text);
    EXPECT_EQ(cut.size(), password_limit);
    EXPECT_EQ(std::string(cut.c_str()), std::string(password_limit, 'p'));
}

TEST(Secret, WipedWhenItGoes) {
    // The storage outlives the object, so its bytes can still be searched after the destructor has
    // run.
    alignas(Secret) unsigned char storage[sizeof(Secret)];
    auto* secret = new (storage) Secret("correct horse");
    secret->~Secret();
    EXPECT_EQ(
        std::string_view(reinterpret_cast<const char*>(storage), sizeof storage).find("correct"),
        std::string_view::npos);
}

TEST(Doorbell, RingFromAnotherThreadEndsTheWaitAndWakesTheWindow) {
    Doorbell bell;
    // Atomic because the callback runs on the ringing thread.
    std::atomic<int> woken{0};
    bell.also_wake([&woken] { ++woken; });
    std::thread ringer([&bell] { bell.ring(); });
    bell.wait();
    ringer.join();
    EXPECT_EQ(woken, 1);
    // A ring before the wait is not lost.
    bell.ring();
    bell.wait();
    // Removes the callback, so the third ring leaves the count at two.
    bell.also_wake(nullptr);
    bell.ring();
    EXPECT_EQ(woken, 2);
}

}  // namespace
}  // namespace velorn::agent
