// The tallies of one board run: titles per author and lines per IP address.
#pragma once

#include <optional>
#include <string_view>

#include "app/ordered_map.h"
#include "client/bbs_client.h"

// A line of an IP's list, author + "     □ " + title, kept as its two parts so
// the title's text is held once, by the author's list.
struct ip_line {
  std::string_view author;
  std::string_view title;
};

struct post_tally {
  ordered_map<std::string_view> author_list;  // author ID -> titles
  ordered_map<ip_line> ip_list;                // IP -> lines, pointing into author_list

  void clear() {
    ip_list.clear();
    author_list.clear();
  }
  // Counts one article of the scan; no record counts for nobody.
  void post_handler(const std::optional<post_record>& record);
};
