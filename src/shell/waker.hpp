// How workers wake the window's event loop, safe against the window system
// being shut down while a worker still runs: workers are detached and may
// post a result at any moment, also during and after the shell's clean-up.
#pragma once

#include <functional>
#include <mutex>

namespace velorn {

class Waker {
  public:
    explicit Waker(std::function<void()> post) : post_(std::move(post)) {}

    // Calls post, unless stop has been called; from any thread.
    void wake() {
        std::lock_guard lock(mutex_);
        if (!stopped_) post_();
    }

    // Once this returns, post is never called again, and no call is still
    // running: the window system may then be shut down.
    void stop() {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }

  private:
    std::mutex mutex_;
    std::function<void()> post_;
    bool stopped_ = false;
};

}  // namespace velorn
