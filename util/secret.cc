/*
 * Keeps text in one heap block under a shared rule: the bytes between size_ and capacity_ are
 * zero. Growth passes through reserve, which fills the new tail, while shrinking and dropping from
 * the front wipe what they vacate. That lets resize lengthen the text without writing anything.
 */
#include "util/secret.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Zeroes `size` bytes at `bytes`, never left out as a dead store: the compiler
// is told that the zeros are read, as explicit_bzero does.
void wipe(char* bytes, std::size_t size) {
  std::memset(bytes, 0, size);
  __asm__ __volatile__("" : : "r"(bytes) : "memory");
}

}  // namespace

secret_text::secret_text(std::string_view text) { append(text); }

secret_text::~secret_text() { release(); }

secret_text::secret_text(secret_text&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

secret_text& secret_text::operator=(secret_text&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

void secret_text::release() {
  if (data_) {
    wipe(data_, capacity_);
    ::operator delete(data_);
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void secret_text::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // At least doubles, with a floor of 32: one byte more than a full 32 gives 64, not 33.
  capacity = std::max({capacity, capacity_ * 2, std::size_t{32}});
  // If this throws, the old block and its text are still intact.
  char* block = static_cast<char*>(::operator new(capacity));
  std::fill(std::copy(data_, data_ + size_, block), block + capacity, '\0');
  // Saved first because release() resets size_ to 0.
  const std::size_t size = size_;
  release();
  data_ = block;
  size_ = size;
  capacity_ = capacity;
}

void secret_text::append(std::string_view text) {
  if (text.empty()) return;
  reserve(size_ + text.size());
  std::copy(text.begin(), text.end(), data_ + size_);
  size_ += text.size();
}

void secret_text::resize(std::size_t size) {
  if (size > size_) {
    reserve(size);  // the new bytes are already zero
  } else if (size < size_) {
    wipe(data_ + size, size_ - size);
  }
  size_ = size;
}

void secret_text::erase_front(std::size_t count) {
  count = std::min(count, size_);
  if (count == 0) return;
  // The ranges may overlap; a forward copy is sound because the destination starts first.
  std::copy(data_ + count, data_ + size_, data_);
  // Dropping 3 of 10 bytes moves 7 down and wipes offsets 7 to 9.
  wipe(data_ + size_ - count, count);
  size_ -= count;
}
