// A map from text to a list of texts whose keys keep the order of first
// insertion. Texts live in one chunked arena: a million short titles cost
// little more than their bytes, and lookup does not grow with the key count.
#pragma once

#include <deque>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class text_arena {
 public:
  std::string_view store(std::string_view text);
  void clear();

 private:
  static constexpr size_t chunk_size = 1 << 16;
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::unique_ptr<char[]>> large_;
  size_t used_ = chunk_size;  // of the last chunk; full means none yet
};

class ordered_map {
 public:
  struct entry {
    std::string_view key;
    std::vector<std::string_view> values;
  };

  // The key's list, added empty when the key is new.
  std::vector<std::string_view>& operator[](std::string_view key);
  bool contains(std::string_view key) const { return index_.contains(key); }
  void append(std::string_view key, std::string_view value) {
    (*this)[key].push_back(arena_.store(value));
  }
  void clear();

  size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  text_arena arena_;
  std::deque<entry> entries_;  // a deque keeps entries in place as it grows
  std::unordered_map<std::string_view, size_t> index_;
};
