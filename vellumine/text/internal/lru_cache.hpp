// A least-recently-used map of fixed capacity (implementation only).
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>
#include <utility>

namespace vellumine::text::internal {

template <class Key, class Value, class Hash>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

  // The entry, marked most recently used; null when absent.
  [[nodiscard]] Value* get(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    entries_.splice(entries_.begin(), entries_, it->second);
    return &it->second->second;
  }
  [[nodiscard]] bool contains(const Key& key) const { return index_.contains(key); }
  // Inserts or replaces the entry as most recently used, evicting the least
  // recently used ones beyond the capacity. Capacity 0 keeps nothing.
  void put(const Key& key, Value value) {
    if (capacity_ == 0) return;
    if (auto it = index_.find(key); it != index_.end()) {
      it->second->second = std::move(value);
      entries_.splice(entries_.begin(), entries_, it->second);
    } else {
      entries_.emplace_front(key, std::move(value));
      index_.emplace(key, entries_.begin());
    }
    trim();
  }
  void resize(std::size_t capacity) {
    capacity_ = capacity;
    trim();
  }
  void clear() {
    index_.clear();
    entries_.clear();
  }
  [[nodiscard]] std::size_t size() const noexcept { return index_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }

 private:
  void trim() {
    while (index_.size() > capacity_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
  }

  std::size_t capacity_;
  std::list<std::pair<Key, Value>> entries_;
  std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator, Hash> index_;
};

}  // namespace vellumine::text::internal
