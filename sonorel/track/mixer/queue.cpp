#include "sonorel/track/mixer/queue.hpp"

namespace sonorel::track::mixer::queue {

Queue::Queue() : head_(&stub_), tail_(&stub_) {}

Queue::~Queue() {
  while (Node* node = pop()) delete node;
}

void Queue::push(Node* node) {
  node->next.store(nullptr, std::memory_order_relaxed);
  Node* previous = head_.exchange(node, std::memory_order_acq_rel);
  // Until this store the consumer sees the queue end at `previous`.
  previous->next.store(node, std::memory_order_release);
}

Node* Queue::pop() {
  Node* tail = tail_;
  Node* next = tail->next.load(std::memory_order_acquire);
  if (tail == &stub_) {
    if (next == nullptr) return nullptr;
    tail_ = next;
    tail = next;
    next = next->next.load(std::memory_order_acquire);
  }
  if (next != nullptr) {
    tail_ = next;
    return tail;
  }
  // `tail` is the last linked node: unless a push is half done, put the stub
  // behind it so that `tail` can be handed out.
  if (tail != head_.load(std::memory_order_acquire)) return nullptr;
  push(&stub_);
  next = tail->next.load(std::memory_order_acquire);
  if (next != nullptr) {
    tail_ = next;
    return tail;
  }
  return nullptr;
}

void Queue::free_all() {
  if (!reclaim_) {
    while (Node* node = pop()) delete node;
    return;
  }
  std::vector<std::unique_ptr<Node>> popped;
  while (Node* node = pop()) popped.emplace_back(node);
  if (!popped.empty()) reclaim_(std::move(popped));
}

}  // namespace sonorel::track::mixer::queue
