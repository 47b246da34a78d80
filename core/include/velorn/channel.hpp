// An unbounded first-in-first-out channel: any number of senders, one
// receiver that never blocks. A sender whose receiver is gone fails quietly,
// so a worker that outlives the window just drops its result.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velorn {

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    bool receiver_alive = true;
    // Called after every successful send, outside the lock: wakes the window's
    // event loop so a result shows in the next frame rather than on the next tick.
    std::function<void()> on_send;
};
}  // namespace detail

template <class T>
class Sender {
  public:
    // False when the receiver has gone; the value is dropped.
    bool send(T value) const {
        std::function<void()> wake;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
            wake = state_->on_send;
        }
        if (wake) wake();
        return true;
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::function<void()>);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        close();
        state_ = std::move(other.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // The oldest value, or nothing when the channel is empty. Never blocks on
    // anything but the short critical section of a concurrent send.
    std::optional<T> try_receive() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::function<void()>);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    void close() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::function<void()> on_send = {}) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->on_send = std::move(on_send);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace velorn
