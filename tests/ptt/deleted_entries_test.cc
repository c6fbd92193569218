/*
 * Checks the two steps that find out who deleted an article. read_deleted_line takes the author,
 * the date and the kind of deleter from a board list entry, and gives nothing for a live article.
 * match_deleted_lines then sets delete_status on the copies whose content is gone, pairing them
 * with such lines by author and day.
 */
#include "client/ptt/deleted_entries.h"

#include <gtest/gtest.h>

#include "tests/link/recording.h"

namespace {

using status = data_type::post_delete_status;

TEST(DeletedEntries, ReadsTheRecordedDeletedLines) {
  const std::string name = "g3_deleted_entries_seen_by_user";
  auto board = read_board_list(screen_after(name, "after $ = last"));
  ASSERT_TRUE(board);
  auto by_author = read_deleted_line(*board->find(24));
  ASSERT_TRUE(by_author);
  EXPECT_EQ(by_author->author, "tester");
  EXPECT_EQ(by_author->by, status::AUTHOR);
  EXPECT_EQ(by_author->date, "12/15");
  EXPECT_EQ(read_deleted_line(*board->find(25))->by, status::MODERATOR);
  EXPECT_FALSE(read_deleted_line(*board->find(23)));  // a live article

  auto reasons = read_board_list(screen_after(name, "after jump to 2 (corpse"));
  ASSERT_TRUE(reasons && reasons->find(2));
  auto reason = read_deleted_line(*reasons->find(2));  // "(已被SYSOP刪除) <tester>"
  ASSERT_TRUE(reason);
  // The author is the name in angle brackets; SYSOP is the deleter, which makes the status
  // MODERATOR.
  EXPECT_EQ(reason->by, status::MODERATOR);
  EXPECT_EQ(reason->author, "tester");
}

// Fills in only what the matching needs: the missing content, the author and the date.
scanned_entry copy(std::string date, std::string author) {
  scanned_entry e;
  e.content_gone = true;
  e.record.author = std::move(author);
  e.record.list_date = std::move(date);
  return e;
}

TEST(DeletedEntries, MatchesEachAuthorsDayInOrderOrNotAtAll) {
  std::vector<scanned_entry> copies = {copy("12/14", "alice"), copy("12/14", "bob"), copy("12/14", "alice"),
                                       copy("12/14", "carol"), copy("12/13", "alice")};
  std::vector<deleted_line> lines = {
      {"12/13", "alice", status::AUTHOR},     // another day's: it matches that day's copy
      {"12/14", "alice", status::MODERATOR},  // alice's two of 12/14, in order
      {"12/14", "bob", status::AUTHOR},
      {"12/14", "alice", status::AUTHOR},
      {"12/14", "carol", status::AUTHOR},  // carol: two lines for one copy, so which is unknown
      {"12/14", "carol", status::MODERATOR},
  };
  // The matcher writes its results through these pointers, so copies must not grow or move once
  // they are taken.
  std::vector<scanned_entry*> pointers;
  for (auto& c : copies) pointers.push_back(&c);
  match_deleted_lines(pointers, lines);
  // Alice has two copies and two lines on 12/14, so they pair in order: copies[0] gets MODERATOR,
  // copies[2] AUTHOR. Her 12/13 line comes first in the list but must not shift that pairing.
  EXPECT_EQ(copies[0].record.delete_status, status::MODERATOR);
  EXPECT_EQ(copies[1].record.delete_status, status::AUTHOR);
  EXPECT_EQ(copies[2].record.delete_status, status::AUTHOR);
  EXPECT_EQ(copies[3].record.delete_status, status::UNKNOWN);
  EXPECT_EQ(copies[4].record.delete_status, status::AUTHOR);

  // A line that is gone leaves its author's day unknown.
  std::vector<scanned_entry> lone = {copy("12/14", "dave")};
  match_deleted_lines({&lone[0]}, {});
  EXPECT_EQ(lone[0].record.delete_status, status::UNKNOWN);
}

}  // namespace
