/*
 * These tests check both what a secret_text shows through view() and what its storage() contains.
 * The first follows one block of bytes through moves and a copy; the second shrinks, grows and
 * clears one text, looking after each group of steps for bytes that should be gone.
 */
#include "util/secret.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Searches storage() rather than view(), since a dropped byte could be missing from the text and
// still remain in memory.
bool holds(const secret_text& secret, std::string_view text) {
  return secret.storage().find(text) != std::string_view::npos;
}

TEST(SecretText, MovesHandTheBytesOverAndCopiesAreDeliberate) {
  secret_text original("hunter2");
  // Taken before the move, so that the address can be compared with the new owner's afterwards.
  const char* block = original.storage().data();
  secret_text moved(std::move(original));
  EXPECT_EQ(moved.view(), "hunter2");
  EXPECT_EQ(moved.storage().data(), block);  // the same block: no byte was copied
  EXPECT_TRUE(original.storage().empty());   // NOLINT(bugprone-use-after-move)

  secret_text copy = moved.copy();
  EXPECT_EQ(copy.view(), "hunter2");
  EXPECT_NE(copy.storage().data(), moved.storage().data());

  secret_text assigned("old");
  assigned = std::move(copy);
  EXPECT_EQ(assigned.view(), "hunter2");
  EXPECT_TRUE(copy.storage().empty());  // NOLINT(bugprone-use-after-move)
}

TEST(SecretText, BytesItDropsAreWipedFromItsStorage) {
  secret_text text("board\nhunter2\nnext\n");
  // Six bytes are "board" and its newline; the next eight are "hunter2" and its newline.
  text.erase_front(6);
  EXPECT_EQ(text.view(), "hunter2\nnext\n");
  text.erase_front(8);
  EXPECT_EQ(text.view(), "next\n");
  EXPECT_FALSE(holds(text, "hunter2"));
  EXPECT_FALSE(holds(text, "board"));

  text.append(std::string(1000, 'x'));  // growth moves to a larger block
  EXPECT_EQ(text.view(), "next\n" + std::string(1000, 'x'));
  text.resize(2);
  EXPECT_EQ(text.view(), "ne");
  EXPECT_FALSE(holds(text, "x"));
  text.resize(4);
  // Growing again must give zero bytes, not the old "xt". The explicit length 4 keeps the zeros in
  // the expected text, which would otherwise end at the first one.
  EXPECT_EQ(text.view(), std::string_view("ne\0\0", 4));
  text.clear();
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.storage().find_first_not_of('\0'), std::string_view::npos);
}

}  // namespace
