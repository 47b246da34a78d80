// How GLib's thread tells the agent's main thread that an event waits: a
// blocking wait before the window exists, and the window's own wake-up once
// it does.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace velorn::agent {

class Doorbell {
  public:
    // From any thread.
    void ring() {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            rung_ = true;
            wake = wake_;
        }
        rung_changed_.notify_all();
        if (wake) wake();
    }

    // Returns once it has rung since the last wait.
    void wait() {
        std::unique_lock lock(mutex_);
        rung_changed_.wait(lock, [this] { return rung_; });
        rung_ = false;
    }

    // Every later ring calls `wake` too: the window's loop, once there is one.
    void also_wake(std::function<void()> wake) {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
    }

  private:
    std::mutex mutex_;
    std::condition_variable rung_changed_;
    bool rung_ = false;
    std::function<void()> wake_;
};

}  // namespace velorn::agent
