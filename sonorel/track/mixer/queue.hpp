// An unbounded lock-free multi-producer, single-consumer queue of intrusive
// nodes, and typed channel ends over it. The sender allocates each node; the
// receiver takes ownership of what it pops, so the audio thread can receive
// without allocating, and hand nodes back on another queue to be freed on the
// game thread.
//
//   auto [sender, receiver] = queue::channel<StingerItem>();
//   sender.send(PendingStinger{buffer, 100});          // game thread
//   if (StingerItem* item = receiver.try_receive()) ... // audio thread, owns item
//
// Threading: push from any thread, pop from one thread at a time. Push is
// wait-free (one exchange); pop never blocks and may report empty while a
// push is half done, which the next pop sees.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sonorel::track::mixer::queue {

// Base of every queued value; deleted through this base by whoever frees it.
struct Node {
  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  virtual ~Node() = default;

  std::atomic<Node*> next{nullptr};  // link, release on push, acquire on pop
};

// Dmitry Vyukov's intrusive MPSC queue with a stub node.
class Queue {
 public:
  Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  // Deletes every node still queued.
  ~Queue();

  // Appends a node the queue now owns. Any thread; no allocation.
  void push(Node* node);
  // The oldest node, owned by the caller, or null when none is ready.
  // One consumer at a time; no allocation, no free.
  [[nodiscard]] Node* pop();
  // Pops every ready node and deletes it, or hands them all to the reclaim
  // function when one is set (the game thread's side of a queue of things
  // to free).
  void free_all();
  // Where free_all sends what it pops, to be freed elsewhere (a queue whose
  // nodes hold much memory, freed off the game thread). Consumer only.
  using Reclaim = std::function<void(std::vector<std::unique_ptr<Node>>)>;
  void set_reclaim(Reclaim reclaim) { reclaim_ = std::move(reclaim); }

 private:
  std::atomic<Node*> head_;  // last pushed node; acq_rel exchange by producers
  Node* tail_;               // next node to pop; consumer only
  Node stub_;
  Reclaim reclaim_;          // consumer only
};

template <class Item>
class Sender {
 public:
  explicit Sender(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  // Allocates an item from the arguments and queues it.
  template <class... Args>
  void send(Args&&... args) const {
    queue_->push(new Item(std::forward<Args>(args)...));
  }

 private:
  std::shared_ptr<Queue> queue_;
};

template <class Item>
class Receiver {
 public:
  Receiver() : queue_(std::make_shared<Queue>()) {}  // a channel nobody sends on
  explicit Receiver(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}
  // The oldest item, owned by the caller, or null. Never blocks or allocates.
  [[nodiscard]] Item* try_receive() const { return static_cast<Item*>(queue_->pop()); }

 private:
  std::shared_ptr<Queue> queue_;
};

template <class Item>
[[nodiscard]] std::pair<Sender<Item>, Receiver<Item>> channel() {
  auto queue = std::make_shared<Queue>();
  return {Sender<Item>(queue), Receiver<Item>(queue)};
}

}  // namespace sonorel::track::mixer::queue
