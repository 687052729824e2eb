#include "sonorel/track/mixer/queue.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace sonorel::track::mixer::queue {
namespace {

struct Numbered : Node {
  Numbered(int producer_, int index_) : producer(producer_), index(index_) {}
  int producer;
  int index;
};

TEST(Queue, GivesNodesInPushOrderAndNullWhenEmpty) {
  auto [sender, receiver] = channel<Numbered>();
  EXPECT_EQ(receiver.try_receive(), nullptr);
  for (int i = 0; i < 3; ++i) sender.send(0, i);
  for (int i = 0; i < 3; ++i) {
    Numbered* item = receiver.try_receive();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->index, i);
    delete item;
  }
  EXPECT_EQ(receiver.try_receive(), nullptr);
  sender.send(0, 7);  // works again after running empty (the stub went back in)
  Numbered* item = receiver.try_receive();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->index, 7);
  delete item;
  sender.send(0, 8);  // left queued: freed by the queue (ASan checks)
}

// With a reclaim function, free_all hands every ready node over in push
// order instead of deleting it; nothing is handed over when none is ready.
TEST(Queue, FreeAllHandsNodesToTheReclaimFunction) {
  Queue queue;
  std::vector<std::vector<int>> batches;
  queue.set_reclaim([&](std::vector<std::unique_ptr<Node>> nodes) {
    std::vector<int> indices;
    for (const auto& node : nodes) indices.push_back(static_cast<Numbered&>(*node).index);
    batches.push_back(indices);
  });
  queue.free_all();
  for (int i = 0; i < 3; ++i) queue.push(new Numbered(0, i));
  queue.free_all();
  queue.push(new Numbered(0, 9));  // left queued: the queue's end deletes it
  EXPECT_EQ(batches, (std::vector<std::vector<int>>{{0, 1, 2}}));
}

// Four producers push while one consumer pops: every node arrives once, and
// each producer's nodes arrive in its own order.
TEST(Queue, ManyProducersOneConsumer) {
  constexpr int kProducers = 4;
  constexpr int kEach = 5'000;
  auto [sender, receiver] = channel<Numbered>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&sender, p] {
      for (int i = 0; i < kEach; ++i) sender.send(p, i);
    });
  }
  std::vector<int> next(kProducers, 0);
  int received = 0;
  while (received < kProducers * kEach) {
    Numbered* item = receiver.try_receive();
    if (item == nullptr) continue;
    EXPECT_EQ(item->index, next[item->producer]);
    next[item->producer] = item->index + 1;
    ++received;
    delete item;
  }
  for (std::thread& t : producers) t.join();
  EXPECT_EQ(receiver.try_receive(), nullptr);
}

}  // namespace
}  // namespace sonorel::track::mixer::queue
