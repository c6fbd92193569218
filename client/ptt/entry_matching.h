// Which line of a board's list is which of its search results, for the
// results whose ALLPOST copy lost its content: the board's line is then all
// that tells how the article was deleted.
//
// A deleted line keeps nothing of its article but its place and its date: its
// author becomes "-", its file name ".deleted", and its title the server's
// words or a moderator's reason, which may be any text. A line in one of the
// server's own forms names the article's owner: "(本文已被刪除) [owner]" (the
// author deleted it), "(本文已被刪除) <owner>" (someone else did) and the reason
// offered by default, "(已被moderator刪除) <owner>". So, day by day (both sides
// list an article under the same date):
// - the day's only copy of an author and the day's only line naming that
//   author are paired, wherever they stand;
// - the rest go in order, as the board's list and the search's results are
//   both in the order the articles were posted: articles still there pair
//   with lines of the same author, copies without content with deleted lines
//   that do not name another owner. Articles whose author and title are
//   unique that day on both sides pin the two orders together; between two of
//   them, the copies and the lines must pair up one way only.
// A copy whose line cannot be told with certainty (a line removed, one too
// many, two ways to pair them) stays UNKNOWN: never another article's line.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "client/ptt/scanned_entry.h"
#include "client/ptt/list_screen.h"

// The delete status a deleted line says for a copy of `author`: AUTHOR for
// "(本文已被刪除) [author]", UNKNOWN for "(本文已被刪除)" alone (no owner known,
// as on an anonymous board), MODERATOR for anything else (the server's
// "<author>", or a reason, which only others than the author can give).
data_type::post_delete_status status_of_deleted_line(std::string_view title, std::string_view author);

// Whether a deleted line titled `title` may be the line of an article of
// `author`: false only when the line is in one of the server's own forms and
// names another owner.
bool line_may_be_of(std::string_view title, std::string_view author);

// Sets the delete status of every copy without content among `results` (one
// board's search results, in index order; a copy read on its board, status
// NOT_DELETED, counts as the article it is) from `lines` (that board's list,
// oldest first, without its pinned entries, back to the copies' first day).
void match_board_lines(const std::vector<scanned_entry*>& results, const std::vector<list_entry>& lines);

// For each of `a_size` items, the one of `b_size` items it is paired with in
// every longest pairing of compatible items that keeps both orders; none where
// two such pairings differ on it or one leaves it unpaired. Costs
// a_size x b_size steps and twice as many integers of memory.
std::vector<std::optional<std::size_t>> pairs_in_every_longest_pairing(
    std::size_t a_size, std::size_t b_size, const std::function<bool(std::size_t, std::size_t)>& compatible);
