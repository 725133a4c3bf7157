#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace kelpforge::util {

// A hash map from string_view to V with open addressing: one flat array, no
// allocation per entry. Keys are views: what they point to must outlive the
// table. Iteration order is unspecified.
template <typename V>
class StringTable {
 public:
  void reserve(size_t count) {
    size_t wanted = 16;
    while (wanted * 3 < count * 4) wanted *= 2;
    if (wanted > slots_.size()) rehash(wanted);
  }

  // Inserts or replaces; returns the stored value.
  V& assign(std::string_view key, V value) {
    Slot& slot = locate(key);
    if (!slot.used()) {
      slot.key = stored(key);
      ++size_;
    }
    slot.value = std::move(value);
    return slot.value;
  }

  // Inserts unless present; returns the stored value and whether it was inserted.
  std::pair<V*, bool> tryEmplace(std::string_view key, V value) {
    Slot& slot = locate(key);
    if (slot.used()) return {&slot.value, false};
    slot.key = stored(key);
    slot.value = std::move(value);
    ++size_;
    return {&slot.value, true};
  }

  const V* find(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.used()) return nullptr;
      if (slot.key == key) return &slot.value;
    }
  }

  const V& at(std::string_view key) const {
    const V* value = find(key);
    if (value == nullptr) throw std::out_of_range("no such key");
    return *value;
  }

  bool contains(std::string_view key) const { return find(key) != nullptr; }
  size_t size() const { return size_; }

  void clear() {
    slots_.clear();
    size_ = 0;
  }

  template <typename F>
  void forEach(F&& visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used()) visit(slot.key, slot.value);
    }
  }

 private:
  // A slot is free while its key views nothing.
  struct Slot {
    std::string_view key;
    V value{};
    bool used() const { return key.data() != nullptr; }
  };

  static size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // An empty key still has to mark its slot as taken.
  static std::string_view stored(std::string_view key) {
    return key.data() != nullptr ? key : std::string_view("", 0);
  }

  Slot& locate(std::string_view key) {
    // At most three quarters full.
    if ((size_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (!slot.used() || slot.key == key) return slot;
    }
  }

  void rehash(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot());
    size_ = 0;
    for (Slot& slot : old) {
      if (slot.used()) assign(slot.key, std::move(slot.value));
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace kelpforge::util
