// A map from text to a list of values whose keys keep the order of first
// insertion. Built for a day of a busy board: a million articles by hundreds
// of thousands of authors. Keys and stored texts live in a chunked arena, all
// values in one chunked pool linked per key, and lookup is one probe sequence
// in a flat open-addressing table, so nothing is allocated per key or value.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

class text_arena {
 public:
  // A copy of `text` that lives until clear().
  std::string_view store(std::string_view text);
  void clear();

 private:
  static constexpr size_t chunk_size = 1 << 16;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::unique_ptr<char[]>> large_;  // texts too long to share a chunk
  size_t used_ = chunk_size;                    // of the last chunk; full means none yet
};

template <typename Value>
class ordered_map {
  static constexpr std::uint32_t none = UINT32_MAX;

  struct node {
    Value value;
    std::uint32_t next;
  };

 public:
  struct entry {
    std::string_view key;
    std::uint32_t count = 0;
    std::uint32_t first = none;
    std::uint32_t last = none;
  };

  // The values of one key, in the order they were appended.
  class value_range {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Value;
      using difference_type = std::ptrdiff_t;
      using pointer = const Value*;
      using reference = const Value&;
      iterator() = default;
      iterator(const ordered_map* map, std::uint32_t at) : map_(map), at_(at) {}
      const Value& operator*() const { return map_->node_at(at_).value; }
      iterator& operator++() {
        at_ = map_->node_at(at_).next;
        return *this;
      }
      iterator operator++(int) {
        iterator before = *this;
        ++*this;
        return before;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      const ordered_map* map_ = nullptr;
      std::uint32_t at_ = none;
    };
    value_range(const ordered_map& map, const entry& e) : map_(map), entry_(e) {}
    iterator begin() const { return {&map_, entry_.first}; }
    iterator end() const { return {&map_, none}; }
    size_t size() const { return entry_.count; }
    bool empty() const { return entry_.count == 0; }

   private:
    const ordered_map& map_;
    const entry& entry_;
  };

  // The key's entry, added with no values when the key is new. The reference
  // holds until the next new key.
  entry& entry_for(std::string_view key) {
    const size_t hash = std::hash<std::string_view>{}(key);
    if (entries_.size() * 2 >= slots_.size()) grow();
    size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) {
        slots_[at] = pack(hash, entries_.size());
        return entries_.emplace_back(entry{arena_.store(key)});
      }
      if (static_cast<std::uint32_t>(slot >> 32) == static_cast<std::uint32_t>(hash)) {
        entry& candidate = entries_[static_cast<std::uint32_t>(slot) - 1];
        if (candidate.key == key) return candidate;
      }
    }
  }

  void append(entry& e, Value value) {
    const std::uint32_t at = static_cast<std::uint32_t>(node_count_++);
    if ((at & (node_chunk - 1)) == 0) nodes_.emplace_back(new node[node_chunk]);
    node_at(at) = node{value, none};
    if (e.last == none)
      e.first = at;
    else
      node_at(e.last).next = at;
    e.last = at;
    ++e.count;
  }
  void append(std::string_view key, Value value) { append(entry_for(key), value); }

  // A copy of `text` that lives as long as the map's contents.
  std::string_view store(std::string_view text) { return arena_.store(text); }

  bool contains(std::string_view key) const {
    if (slots_.empty()) return false;
    const size_t hash = std::hash<std::string_view>{}(key);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask)
      if (entries_[static_cast<std::uint32_t>(slots_[at]) - 1].key == key) return true;
    return false;
  }
  value_range values(const entry& e) const { return {*this, e}; }

  void clear() {
    entries_.clear();
    slots_.clear();
    nodes_.clear();
    node_count_ = 0;
    arena_.clear();
  }
  size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  static constexpr size_t node_chunk = 1 << 12;

  static std::uint64_t pack(size_t hash, size_t index) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(hash)) << 32) | (index + 1);
  }
  node& node_at(std::uint32_t at) { return nodes_[at / node_chunk][at % node_chunk]; }
  const node& node_at(std::uint32_t at) const { return nodes_[at / node_chunk][at % node_chunk]; }

  void grow() {
    std::vector<std::uint64_t> slots(slots_.empty() ? 64 : slots_.size() * 2);
    const size_t mask = slots.size() - 1;
    for (size_t index = 0; index < entries_.size(); ++index) {
      const size_t hash = std::hash<std::string_view>{}(entries_[index].key);
      size_t at = hash & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = pack(hash, index);
    }
    slots_.swap(slots);
  }

  text_arena arena_;
  std::vector<entry> entries_;          // in order of first insertion
  std::vector<std::uint64_t> slots_;    // hash low half << 32 | entry index + 1; 0 is free
  std::vector<std::unique_ptr<node[]>> nodes_;
  size_t node_count_ = 0;
};
