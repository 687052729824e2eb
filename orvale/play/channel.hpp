// An unbounded channel between threads: any number of senders, one
// receiver. Sending never blocks; receiving can wait, with or without a
// time-out, and tells a closed channel (every sender gone, nothing queued)
// apart from an empty one.
//
//   auto [tx, rx] = channel::make<int>();
//   tx.send(1);
//   auto got = rx.receive_for(100ms);   // Received{1}
//
// Threading: a Sender may be copied to and used from any thread; a
// Receiver belongs to one thread at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orvale::play::channel {

namespace internal {

template <typename T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;     // guarded by mutex
  std::size_t senders = 0;  // guarded by mutex
  bool receiver = true;     // guarded by mutex: false once the receiver is gone
};

}  // namespace internal

// What a receive gives.
enum class Status : std::uint8_t { Received, Empty, TimedOut, Closed };

template <typename T>
struct Receive {
  Status status = Status::Empty;
  std::optional<T> value;  // set for Received
};

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<internal::State<T>> state) : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  Sender(const Sender& other) : Sender(other.state_) {}
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { release(); }

  // Queues the value; false (the value dropped) once the receiver is gone.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }

 private:
  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }

  std::shared_ptr<internal::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<internal::State<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The oldest value without waiting: Received, Empty or Closed.
  Receive<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    return take();
  }
  // Waits without limit: Received or Closed.
  Receive<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take();
  }
  // Waits at most `limit`: Received, TimedOut or Closed.
  template <typename Rep, typename Period>
  Receive<T> receive_for(std::chrono::duration<Rep, Period> limit) {
    std::unique_lock lock(state_->mutex);
    const bool woke = state_->ready.wait_for(
        lock, limit, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!woke) return {Status::TimedOut, std::nullopt};
    return take();
  }

 private:
  // With the lock held.
  Receive<T> take() {
    if (!state_->queue.empty()) {
      Receive<T> out{Status::Received, std::move(state_->queue.front())};
      state_->queue.pop_front();
      return out;
    }
    return {state_->senders == 0 ? Status::Closed : Status::Empty, std::nullopt};
  }
  // Drops what is queued, so that senders' values die with the channel.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<internal::State<T>> state_;
};

template <typename T>
struct Pair {
  Sender<T> sender;
  Receiver<T> receiver;
};

template <typename T>
[[nodiscard]] Pair<T> make() {
  auto state = std::make_shared<internal::State<T>>();
  return Pair<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace orvale::play::channel
