/*
 * Turns a JSON scenario file into a `scenario`, refusing input outside the format. read_scenario
 * parses the text, checks the field names of an object before reading them, and hands the values
 * to small converters that test the JSON type first. The converters take a `where` such as
 * "results[0].status", and a failed check goes through fail(), which throws. read_scenario catches
 * that and puts the file path in front, so a message names the file, the place in it and the
 * reason.
 */
#include "tests/scenario/scenario.h"

#include <charconv>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace {

using nlohmann::json;

// Never returns, so a caller can carry on after its check as if the value were good, with no else
// branch.
[[noreturn]] void fail(const std::string& where, const std::string& reason) {
  throw scenario_format_error(where + ": " + reason);
}

// The object check comes first because the callers go on to look fields up by name. A misspelt
// name such as "stdot" is refused, since ignoring it would quietly drop an expectation from the
// run.
void only_keys(const json& object, const std::string& where, const std::set<std::string>& allowed) {
  if (!object.is_object()) fail(where, "must be an object");
  for (const auto& [key, value] : object.items())
    if (!allowed.contains(key)) fail(where, "unknown field \"" + key + "\"");
}

std::string text(const json& value, const std::string& where) {
  if (!value.is_string()) fail(where, "must be a text");
  return value.get<std::string>();
}

// An absent field and a null one both give nullopt. contains() has to be asked first: operator[]
// on a const json is not defined for a missing key.
std::optional<std::string> text_or_null(const json& object, const char* key, const std::string& where) {
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  return text(object[key], where + "." + key);
}

// Goes by how the number is written: 3 passes, while 3.0 is a floating-point value to the JSON
// library and is refused.
std::int64_t whole(const json& value, const std::string& where) {
  if (!value.is_number_integer()) fail(where, "must be a whole number");
  return value.get<std::int64_t>();
}

bool flag(const json& value, const std::string& where) {
  if (!value.is_boolean()) fail(where, "must be true or false");
  return value.get<bool>();
}

std::vector<std::string> texts(const json& value, const std::string& where) {
  if (!value.is_array()) fail(where, "must be a list of texts");
  std::vector<std::string> result;
  // The position becomes part of the place, so "replies": [3] fails as "replies[0]: must be a
  // text".
  for (size_t i = 0; i < value.size(); ++i) result.push_back(text(value[i], where + "[" + std::to_string(i) + "]"));
  return result;
}

std::chrono::year_month_day date(const json& value, const std::string& where) {
  std::string s = text(value, where);
  unsigned y = 0, m = 0, d = 0;
  char extra;
  // Exactly three conversions are wanted; a fourth means that %c found something after the day.
  // "2026-1-155" has ten characters but reads as 2026, 1, 15 and '5', which makes four.
  // "15/12/2026" stops after 15, because '/' is not '-', which makes one.
  if (s.size() != 10 || std::sscanf(s.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &extra) != 3)
    fail(where, "must be a date YYYY-MM-DD");
  std::chrono::year_month_day result{std::chrono::year(static_cast<int>(y)), std::chrono::month(m),
                                     std::chrono::day(d)};
  // sscanf sees only numbers, so 2026-02-30 gets this far and is refused because February has no
  // such day.
  if (!result.ok()) fail(where, "\"" + s + "\" is no calendar date");
  return result;
}

data_type::post_delete_status status(const json& value, const std::string& where) {
  using data_type::post_delete_status;
  // Names match by exact spelling, so "author" in small letters is not found and fails below.
  static const std::map<std::string, post_delete_status> names = {
      {"NOT_DELETED", post_delete_status::NOT_DELETED},
      {"AUTHOR", post_delete_status::AUTHOR},
      {"MODERATOR", post_delete_status::MODERATOR},
      {"UNKNOWN", post_delete_status::UNKNOWN}};
  auto found = names.find(text(value, where));
  if (found == names.end()) fail(where, "must be NOT_DELETED, AUTHOR, MODERATOR or UNKNOWN");
  return found->second;
}

// A null entry is a place in the list without a post. It still takes up its position, so the
// entries after it keep their indices. Only the author is required; without "status" the record
// keeps the one it was constructed with.
std::optional<post_record> post(const json& value, const std::string& where) {
  if (value.is_null()) return std::nullopt;
  only_keys(value, where, {"author", "title", "status", "ip", "date"});
  if (!value.contains("author")) fail(where, "needs an \"author\"");
  post_record record;
  record.author = text(value["author"], where + ".author");
  record.title = text_or_null(value, "title", where);
  if (value.contains("status")) record.delete_status = status(value["status"], where + ".status");
  record.ip = text_or_null(value, "ip", where);
  record.list_date = text_or_null(value, "date", where);
  return record;
}

// "get_post@12" -> 12; the part after "@" must be a whole number.
std::optional<std::int64_t> index_after(const std::string& key, std::string_view prefix) {
  if (!key.starts_with(prefix)) return std::nullopt;
  std::string_view digits = std::string_view(key).substr(prefix.size());
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character it cannot use and reports no error if it has read a
  // number by then. "crawl@3x" therefore yields 3 and is refused only by the comparison of `end`.
  // "crawl@x" and a number too large for 64 bits are refused through `error`.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A field left out stays nullopt. For crawl, search and posted there are three cases: absent
// leaves the outer optional empty, null fills the outer one with an empty inner one, and a value
// fills both. Keep null and absent apart when adding such a field.
scenario_expectations expectations(const json& value) {
  only_keys(value, "expect",
            {"stdout", "stderr_empty", "exit", "log", "get_post", "crawl", "search", "posted", "logout"});
  scenario_expectations e;
  if (value.contains("stdout")) e.stdout_text = text(value["stdout"], "expect.stdout");
  if (value.contains("stderr_empty")) e.stderr_empty = flag(value["stderr_empty"], "expect.stderr_empty");
  if (value.contains("exit")) e.exit_status = static_cast<int>(whole(value["exit"], "expect.exit"));
  if (value.contains("log")) e.log = texts(value["log"], "expect.log");
  if (value.contains("get_post")) {
    const json& list = value["get_post"];
    if (!list.is_array()) fail("expect.get_post", "must be a list of whole numbers");
    std::vector<std::int64_t> indices;
    for (const json& index : list) indices.push_back(whole(index, "expect.get_post"));
    // Assigned even when the list is empty, so [] is an expectation of no indices and not the same
    // as leaving the field out.
    e.get_post = indices;
  }
  if (value.contains("crawl")) {
    const json& crawl = value["crawl"];
    if (crawl.is_null()) {
      // The typed empty optional matters: assigning std::nullopt would clear the outer optional
      // and make null look like an absent field.
      e.crawl = std::optional<std::pair<std::int64_t, std::int64_t>>{};
    } else {
      if (!crawl.is_array() || crawl.size() != 2) fail("expect.crawl", "must be [start, end] or null");
      e.crawl = std::pair{whole(crawl[0], "expect.crawl"), whole(crawl[1], "expect.crawl")};
    }
  }
  if (value.contains("search")) {
    const json& search = value["search"];
    if (search.is_null()) {
      e.search = std::optional<expected_search>{};
    } else {
      only_keys(search, "expect.search", {"board", "condition"});
      for (const char* key : {"board", "condition"})
        if (!search.contains(key)) fail("expect.search", std::string("needs \"") + key + "\"");
      e.search = expected_search{text(search["board"], "expect.search.board"),
                                 text(search["condition"], "expect.search.condition")};
    }
  }
  if (value.contains("posted")) {
    const json& posted = value["posted"];
    if (posted.is_null()) {
      e.posted = std::optional<posted_article>{};
    } else {
      only_keys(posted, "expect.posted", {"board", "title", "content"});
      for (const char* key : {"board", "title", "content"})
        if (!posted.contains(key)) fail("expect.posted", std::string("needs \"") + key + "\"");
      e.posted = posted_article{text(posted["board"], "expect.posted.board"),
                                text(posted["title"], "expect.posted.title"),
                                text(posted["content"], "expect.posted.content")};
    }
  }
  if (value.contains("logout")) e.logout = flag(value["logout"], "expect.logout");
  return e;
}

}  // namespace

scenario read_scenario(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw scenario_format_error(path + ": cannot be read");
  std::stringstream contents;
  contents << file.rdbuf();
  json root;
  try {
    // Parsed in a try block of its own, so that broken JSON is reported as such and not as a field
    // with a wrong value.
    root = json::parse(contents.str());
  } catch (const json::parse_error& error) {
    throw scenario_format_error(path + ": not valid JSON: " + error.what());
  }

  try {
    // A root that is not an object, such as a list, is refused here before any field is looked up.
    only_keys(root, "scenario", {"name", "today", "replies", "settings", "results", "newest_index",
                                 "elapsed", "raise", "interrupt", "expect"});
    for (const char* key : {"name", "today", "replies", "expect"})
      if (!root.contains(key)) fail("scenario", std::string("needs \"") + key + "\"");
    scenario s;
    s.name = text(root["name"], "name");
    s.today = date(root["today"], "today");
    s.replies = texts(root["replies"], "replies");
    if (root.contains("settings")) {
      const json& settings = root["settings"];
      // s.settings already holds the values from scenario_settings(); only the fields present in
      // the file replace them.
      only_keys(settings, "settings", {"day_ago", "publish", "ask"});
      if (settings.contains("day_ago")) {
        std::int64_t day_ago = whole(settings["day_ago"], "settings.day_ago");
        // Tested on the 64-bit value, before the cast to int; after it, a huge number could have
        // wrapped into the range.
        if (day_ago < 0 || day_ago > 100000) fail("settings.day_ago", "must be from 0 to 100000");
        s.settings.dayAgo = static_cast<int>(day_ago);
      }
      if (settings.contains("publish")) s.settings.publish = flag(settings["publish"], "settings.publish");
      if (settings.contains("ask")) s.settings.ask = flag(settings["ask"], "settings.ask");
    }
    if (root.contains("results")) {
      const json& results = root["results"];
      if (!results.is_array()) fail("results", "must be a list");
      for (size_t i = 0; i < results.size(); ++i)
        s.results.push_back(post(results[i], "results[" + std::to_string(i) + "]"));
    }
    // Without the field the newest index is the length of the list: three results give 3, the
    // index of the last one, as scripted_session counts from 1. A file can set another value to
    // make the two disagree.
    s.newest_index = root.contains("newest_index") ? whole(root["newest_index"], "newest_index")
                                                   : static_cast<std::int64_t>(s.results.size());
    if (root.contains("elapsed")) {
      if (!root["elapsed"].is_number()) fail("elapsed", "must be a number");
      s.elapsed = root["elapsed"].get<double>();
    }
    if (root.contains("raise")) {
      const json& raise = root["raise"];
      if (!raise.is_object()) fail("raise", "must be an object");
      for (const auto& [key, message] : raise.items()) {
        // index_after is tested for having a value, not for the value itself, so "get_post@0"
        // counts as known. The key is stored as written, and scripted_session looks it up by its
        // text.
        bool known = key == "login" || key == "post" || key == "logout" ||
                     index_after(key, "get_post@") || index_after(key, "crawl@");
        if (!known) fail("raise", "unknown failure point \"" + key + "\"");
        s.raise[key] = text(message, "raise." + key);
      }
    }
    if (root.contains("interrupt")) {
      std::string point = text(root["interrupt"], "interrupt");
      s.interrupt_at_crawl = index_after(point, "crawl@");
      // Only a scan can be interrupted: "get_post@3" lacks the prefix and ends here.
      if (!s.interrupt_at_crawl) fail("interrupt", "must be \"crawl@K\"");
    }
    s.expect = expectations(root["expect"]);
    return s;
  } catch (const scenario_format_error& error) {
    throw scenario_format_error(path + ": " + error.what());
  } catch (const nlohmann::json::exception& error) {
    // Errors thrown by the JSON library become the same type, so a caller has one exception to
    // catch.
    throw scenario_format_error(path + ": " + error.what());
  }
}
