// The tallies of one board run: titles per author and lines per IP address.
#pragma once

#include <optional>

#include "app/ordered_map.h"
#include "client/bbs_client.h"

struct post_tally {
  ordered_map author_list;  // author ID -> titles
  ordered_map ip_list;      // IP -> author + "     □ " + title

  void clear() {
    author_list.clear();
    ip_list.clear();
  }
  // Counts one article of the scan; no record counts for nobody.
  void post_handler(const std::optional<post_record>& record);
};
