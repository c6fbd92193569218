#include "app/post_tally.h"

#include <string>

#include "util/trim.h"

void post_tally::post_handler(const std::optional<post_record>& record) {
  using data_type::post_delete_status;
  if (!record) return;

  std::string_view author = record->author;
  if (size_t paren = author.find('('); paren != std::string_view::npos)
    author = trim(author.substr(0, paren));

  const post_delete_status status = record->delete_status;
  std::string title;
  if (status == post_delete_status::AUTHOR)
    title = "(本文已被刪除) [" + std::string(author) + "]";
  else if (status == post_delete_status::MODERATOR)
    title = "(本文已被刪除) <" + std::string(author) + ">";
  else
    title = record->title.value_or("");

  // Keys take their place in the order even when the article counts for nobody.
  author_list[author];
  if (record->ip) ip_list[*record->ip];

  if (status == post_delete_status::NOT_DELETED) {
    // A standing announcement is the board's own business, not over-posting.
    if (title.find("[公告]") != std::string::npos) return;
    if (record->ip) ip_list.append(*record->ip, std::string(author) + "     □ " + title);
  }
  author_list.append(author, title);
}
