// Text that must not outlive its use, such as a password. Its bytes live in one
// heap block that only this type touches. The block is wiped before it is given
// back (on destruction, on growth to a larger block, when bytes are dropped), and
// a move hands the block over without copying a byte, so no copy is ever left
// behind by accident. Copies are made only on purpose, with copy().
#pragma once

#include <cstddef>
#include <string_view>

class secret_text {
 public:
  secret_text() = default;
  // A deliberate copy of `text`; whoever holds `text` still owns wiping it.
  explicit secret_text(std::string_view text);
  ~secret_text();
  secret_text(secret_text&& other) noexcept;
  secret_text& operator=(secret_text&& other) noexcept;
  secret_text(const secret_text&) = delete;
  secret_text& operator=(const secret_text&) = delete;

  secret_text copy() const { return secret_text(view()); }
  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char* data() { return data_; }

  void append(std::string_view text);
  // Grows with zero bytes or shrinks, wiping what it drops.
  void resize(std::size_t size);
  // Drops the first `count` bytes and wipes the room they leave at the end.
  void erase_front(std::size_t count);
  void clear() { resize(0); }

  // Every byte of the storage, in use or not: for checks that nothing is left.
  std::string_view storage() const { return {data_, capacity_}; }

 private:
  void reserve(std::size_t capacity);
  void release();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};
