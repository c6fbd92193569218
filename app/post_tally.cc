/*
 * Files one article under its author and, unless it was deleted, under its IP address too, with a
 * deletion notice standing in for the title of an article removed by its author or a moderator.
 */
#include "app/post_tally.h"

#include <string>

#include "util/trim.h"

void post_tally::post_handler(const std::optional<post_record>& record) {
  using data_type::post_delete_status;
  if (!record) return;

  std::string_view author = record->author;
  // "abc (nick)" gives "abc"; an author without a parenthesis is used as it came, untrimmed.
  if (size_t paren = author.find('('); paren != std::string_view::npos)
    author = trim(author.substr(0, paren));

  const post_delete_status status = record->delete_status;
  std::string replacement;
  std::string_view title = record->title ? std::string_view(*record->title) : std::string_view();
  if (status == post_delete_status::AUTHOR)
    title = replacement = "(本文已被刪除) [" + std::string(author) + "]";
  else if (status == post_delete_status::MODERATOR)
    title = replacement = "(本文已被刪除) <" + std::string(author) + ">";

  // Keys take their place in the order even when the article counts for nobody.
  auto& author_entry = author_list.entry_for(author);
  auto* ip_entry = record->ip ? &ip_list.entry_for(*record->ip) : nullptr;

  const bool standing = status == post_delete_status::NOT_DELETED;
  // A standing announcement is the board's own business, not over-posting.
  if (standing && title.find("[公告]") != std::string_view::npos) return;
  // The stored text replaces the view, which may point into the local replacement that dies with
  // this call; both lists then share it.
  title = author_list.store(title);
  if (standing && ip_entry) ip_list.append(*ip_entry, {author_entry.key, title});
  author_list.append(author_entry, title);
}
