/*
 * Plays the server side of a run from a scenario and notes the calls in a session_record. Lookups
 * are answered from the scripted results, and at named points such as "login" or "crawl@3" a
 * scripted failure is thrown instead. Whether a call is recorded before or after its failure point
 * differs between methods and decides what the record shows of a failed call.
 */
#include "tests/scenario/scripted_session.h"

// Points are compared as whole texts, so callers must build them just as the scenario spells them.
// A failure gets a place only if raise_where has an entry for the same point.
void scripted_session::raise_if_scripted(const std::string& point) const {
  auto found = script_.raise.find(point);
  if (found == script_.raise.end()) return;
  bbs_error failure(found->second);
  if (auto where = script_.raise_where.find(point); where != script_.raise_where.end())
    failure.set_where(where->second);
  throw failure;
}

// Indices start at 1: with three results, 1 to 3 map to positions 0 to 2, while 0 and 4 give
// nullopt. A null entry inside the list gives nullopt too.
std::optional<post_record> scripted_session::result_at(std::int64_t index) const {
  if (index < 1 || index > static_cast<std::int64_t>(script_.results.size())) return std::nullopt;
  return script_.results[static_cast<size_t>(index - 1)];
}

void scripted_session::login(std::string_view, std::string_view) { raise_if_scripted("login"); }

void scripted_session::log(std::string_view text) { record_.log.emplace_back(text); }

std::int64_t scripted_session::get_newest_index(data_type::index_type, std::string_view board,
                                                data_type::post_search_type search_type,
                                                std::string_view search_condition) {
  record_.searches.push_back(
      {"newest index", std::string(board), search_type, std::string(search_condition), std::nullopt});
  return script_.newest_index;
}

std::optional<post_record> scripted_session::get_post(std::string_view board, std::int64_t post_index,
                                                      data_type::post_search_type search_type,
                                                      std::string_view search_condition, bool query) {
  record_.searches.push_back({"get_post(" + std::to_string(post_index) + ")", std::string(board),
                              search_type, std::string(search_condition), query});
  // Recorded before the failure point, so an attempt that throws still appears in the list of
  // fetched indices.
  record_.get_post.push_back(post_index);
  raise_if_scripted("get_post@" + std::to_string(post_index));
  return result_at(post_index);
}

crawl_result scripted_session::crawl_board(data_type::index_type, const post_handler_fn& handler,
                                           std::string_view board, std::int64_t start_index,
                                           std::int64_t end_index, data_type::post_search_type search_type,
                                           std::string_view search_condition, bool query) {
  record_.searches.push_back(
      {"scan", std::string(board), search_type, std::string(search_condition), query});
  // Holds the range asked for, even if the scan stops early; a later scan overwrites it.
  record_.crawl = std::pair{start_index, end_index};
  // Both ends are included, and a start beyond the end calls the handler for nothing. With a range
  // of 1 to 3 and an interrupt at 2, the handler sees only index 1. If a failure is scripted for
  // the same index, it is thrown first.
  for (std::int64_t index = start_index; index <= end_index; ++index) {
    raise_if_scripted("crawl@" + std::to_string(index));
    if (script_.interrupt_at_crawl == index) throw interrupted();
    handler(result_at(index));
  }
  return {};
}

void scripted_session::post(std::string_view board, std::string_view title, std::string_view content,
                            int, int) {
  // Comes before the recording, so a post that fails leaves `posted` unset.
  raise_if_scripted("post");
  record_.posted = posted_article{std::string(board), std::string(title), std::string(content)};
}

void scripted_session::logout() {
  // Set before the failure point: the record tells that logout was tried, even when it throws.
  record_.logout = true;
  raise_if_scripted("logout");
}
