#include "client/ptt/entry_matching.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "util/trim.h"

namespace {

using status = data_type::post_delete_status;

constexpr std::string_view deleted_title = "(本文已被刪除)";

// The largest stretch between two pinned articles whose pairings are worked
// out in full: 1M steps and 8 MB. A longer one (thousands of entries of one
// day with no article to pin them, and not pairing up as they stand) leaves
// its copies UNKNOWN.
constexpr std::size_t most_pairings = std::size_t(1) << 20;

bool is_account_id(std::string_view text) {
  if (text.empty() || text.size() > 12) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The owner that a line in one of the server's own forms names.
std::optional<std::string_view> owner_named(std::string_view title) {
  if (title.starts_with(deleted_title)) {
    std::string_view rest = title.substr(deleted_title.size());
    if (rest.size() < 4 || rest[0] != ' ') return std::nullopt;
    rest.remove_prefix(1);
    const bool bracketed = (rest.front() == '[' && rest.back() == ']') || (rest.front() == '<' && rest.back() == '>');
    std::string_view name = rest.substr(1, rest.size() - 2);
    if (bracketed && is_account_id(name)) return name;
    return std::nullopt;
  }
  // "(已被moderator刪除) <owner>", the reason the server offers.
  constexpr std::string_view opening = "(已被", closing = "刪除) <";
  if (!title.starts_with(opening) || title.back() != '>') return std::nullopt;
  const auto at = title.find(closing, opening.size());
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view deleter = title.substr(opening.size(), at - opening.size());
  std::string_view name = title.substr(at + closing.size(), title.size() - 1 - at - closing.size());
  if (is_account_id(deleter) && is_account_id(name)) return name;
  return std::nullopt;
}

std::string_view account_of(std::string_view author) { return author.substr(0, author.find(' ')); }

// What matching needs of a result or a line.
struct item {
  enum class kind {
    article,  // there: a result read, a line with its author
    gone,     // a result whose copy has no content
    deleted,  // a line of the board with author "-"
    any,      // a result that ALLPOST itself shows deleted: it may be any line
  } what = kind::article;
  std::string_view author, title, date;
};

item result_item(const scanned_entry& r) {
  item out;
  out.date = trim(r.record.list_date ? std::string_view(*r.record.list_date) : std::string_view(r.shown.date));
  if (r.shown.author == "-") {
    out.what = item::kind::any;
  } else if (r.content_gone && r.record.delete_status != status::NOT_DELETED) {
    out.what = item::kind::gone;
    out.author = r.record.author;
  } else {
    out.author = account_of(r.record.author);
    if (r.record.title) out.title = *r.record.title;
  }
  return out;
}

bool compatible(const item& result, const item& line) {
  switch (result.what) {
    case item::kind::any:
      return true;
    case item::kind::gone:
      return line.what == item::kind::deleted && line_may_be_of(line.title, result.author);
    default:
      return line.what == item::kind::article && same_name(result.author, line.author);
  }
}

// A title as it stands, without the list's "…" where it cut it.
std::string_view uncut(std::string_view title) {
  constexpr std::string_view ellipsis = "…";
  if (title.ends_with(ellipsis)) title.remove_suffix(ellipsis.size());
  while (!title.empty() && title.back() == ' ') title.remove_suffix(1);
  return title;
}

// The same title, either side perhaps cut by its list.
bool same_title(std::string_view a, std::string_view b) {
  a = uncut(a);
  b = uncut(b);
  if (a.empty() || b.empty()) return false;
  return a.size() <= b.size() ? b.starts_with(a) : a.starts_with(b);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Articles whose author and title appear once that day on both sides: the
// same article, which pins the two orders together. In order of both, or
// none at all when they cross (titles changed since, say).
std::vector<std::pair<std::size_t, std::size_t>> pinned_pairs(const std::vector<item>& a, const std::vector<item>& b) {
  std::map<std::string, std::vector<std::size_t>> lines_of;
  for (std::size_t j = 0; j < b.size(); ++j)
    if (b[j].what == item::kind::article) lines_of[lower(b[j].author)].push_back(j);
  std::vector<int> results_like(b.size(), 0);
  std::vector<std::optional<std::size_t>> only_line(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].what != item::kind::article) continue;
    auto group = lines_of.find(lower(a[i].author));
    if (group == lines_of.end()) continue;
    int found = 0;
    for (std::size_t j : group->second) {
      if (!same_title(a[i].title, b[j].title)) continue;
      ++results_like[j];
      ++found;
      only_line[i] = j;
    }
    if (found != 1) only_line[i].reset();
  }
  std::vector<std::pair<std::size_t, std::size_t>> pinned;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (only_line[i] && results_like[*only_line[i]] == 1) pinned.emplace_back(i, *only_line[i]);
  for (std::size_t n = 1; n < pinned.size(); ++n)
    if (pinned[n].second <= pinned[n - 1].second) return {};
  return pinned;
}

// One stretch between two pinned articles: results a[a_from, a_to), lines
// b[b_from, b_to). Sets each copy's status from its line, where certain.
void match_stretch(const std::vector<scanned_entry*>& results, const std::vector<item>& a, const std::vector<item>& b,
                   std::size_t a_from, std::size_t a_to, std::size_t b_from, std::size_t b_to) {
  const std::size_t k = a_to - a_from, l = b_to - b_from;
  bool any_gone = false;
  for (std::size_t i = a_from; i < a_to; ++i) any_gone = any_gone || a[i].what == item::kind::gone;
  if (!any_gone) return;
  auto pairs_with = [&](std::size_t i, std::size_t j) { return compatible(a[a_from + i], b[b_from + j]); };
  std::vector<std::optional<std::size_t>> pairs(k);
  bool as_they_stand = k == l;
  for (std::size_t i = 0; as_they_stand && i < k; ++i) as_they_stand = pairs_with(i, i);
  if (as_they_stand) {
    // The only way to pair them all.
    for (std::size_t i = 0; i < k; ++i) pairs[i] = i;
  } else if ((k + 1) * (l + 1) <= most_pairings) {
    pairs = pairs_in_every_longest_pairing(k, l, pairs_with);
  }
  for (std::size_t i = 0; i < k; ++i) {
    if (a[a_from + i].what != item::kind::gone || !pairs[i]) continue;
    const item& line = b[b_from + *pairs[i]];
    results[a_from + i]->record.delete_status = status_of_deleted_line(line.title, a[a_from + i].author);
  }
}

}  // namespace

status status_of_deleted_line(std::string_view title, std::string_view author) {
  if (title == deleted_title) return status::UNKNOWN;
  if (title.starts_with(deleted_title) && title.ends_with("]"))
    if (auto owner = owner_named(title); owner && same_name(*owner, author)) return status::AUTHOR;
  return status::MODERATOR;
}

bool line_may_be_of(std::string_view title, std::string_view author) {
  auto owner = owner_named(title);
  return !owner || same_name(*owner, author);
}

void match_board_lines(const std::vector<scanned_entry*>& results, const std::vector<list_entry>& lines) {
  std::vector<item> all_results, all_lines;
  for (scanned_entry* r : results) {
    all_results.push_back(result_item(*r));
    if (all_results.back().what == item::kind::gone) r->record.delete_status = status::UNKNOWN;
  }
  for (const list_entry& line : lines) {
    item out;
    out.date = trim(line.date);
    out.author = line.author;
    out.title = line.title;
    out.what = line.author == "-" ? item::kind::deleted : item::kind::article;
    all_lines.push_back(out);
  }
  // The reply mark's "R: " (and the crosspost's "Fw: ") in front, as results
  // read carry it.
  std::vector<std::string> marked(lines.size());
  for (std::size_t j = 0; j < lines.size(); ++j) {
    if (all_lines[j].what != item::kind::article) continue;
    marked[j] = title_with_mark(lines[j], lines[j].title);
    all_lines[j].title = marked[j];
  }

  // Day by day: both sides list an article under the same date.
  std::vector<std::string_view> days;
  for (const item& r : all_results)
    if (r.what == item::kind::gone && std::find(days.begin(), days.end(), r.date) == days.end()) days.push_back(r.date);
  for (std::string_view day : days) {
    std::vector<std::size_t> day_results, day_lines;
    for (std::size_t i = 0; i < results.size(); ++i)
      if (all_results[i].date == day) day_results.push_back(i);
    for (std::size_t j = 0; j < lines.size(); ++j)
      if (all_lines[j].date == day) day_lines.push_back(j);

    // The day's only copy of an author and the day's only line naming that
    // author as its owner: that copy's line, wherever the two stand.
    // (Not beside a result that ALLPOST itself shows deleted, whose author
    // is not known: it may be another copy of that author.)
    std::map<std::string, std::vector<std::size_t>> copies_of, lines_naming;
    bool author_unknown = false;
    for (std::size_t i : day_results) {
      if (all_results[i].what == item::kind::gone) copies_of[lower(all_results[i].author)].push_back(i);
      author_unknown = author_unknown || all_results[i].what == item::kind::any;
    }
    if (author_unknown) copies_of.clear();
    for (std::size_t j : day_lines)
      if (auto owner = all_lines[j].what == item::kind::deleted ? owner_named(all_lines[j].title) : std::nullopt)
        lines_naming[lower(*owner)].push_back(j);
    std::vector<bool> result_paired(results.size()), line_paired(lines.size());
    for (const auto& [author, copies] : copies_of) {
      auto named = lines_naming.find(author);
      if (copies.size() != 1 || named == lines_naming.end() || named->second.size() != 1) continue;
      const std::size_t i = copies.front(), j = named->second.front();
      results[i]->record.delete_status = status_of_deleted_line(all_lines[j].title, all_results[i].author);
      result_paired[i] = line_paired[j] = true;
    }

    // The rest in order, between the articles that pin both orders together.
    std::vector<scanned_entry*> rest;
    std::vector<item> a, b;
    for (std::size_t i : day_results)
      if (!result_paired[i]) rest.push_back(results[i]), a.push_back(all_results[i]);
    for (std::size_t j : day_lines)
      if (!line_paired[j]) b.push_back(all_lines[j]);
    std::size_t a_from = 0, b_from = 0;
    for (auto [i, j] : pinned_pairs(a, b)) {
      match_stretch(rest, a, b, a_from, i, b_from, j);
      a_from = i + 1;
      b_from = j + 1;
    }
    match_stretch(rest, a, b, a_from, a.size(), b_from, b.size());
  }
}

std::vector<std::optional<std::size_t>> pairs_in_every_longest_pairing(
    std::size_t a_size, std::size_t b_size, const std::function<bool(std::size_t, std::size_t)>& compatible) {
  const std::size_t k = a_size, l = b_size, w = l + 1;
  std::vector<char> fits(k * l);
  for (std::size_t i = 0; i < k; ++i)
    for (std::size_t j = 0; j < l; ++j) fits[i * l + j] = compatible(i, j);
  // before[i][j]: the most pairs between a[0, i) and b[0, j);
  // after[i][j]: between a[i, k) and b[j, l).
  std::vector<std::uint32_t> before((k + 1) * w, 0), after((k + 1) * w, 0);
  for (std::size_t i = 1; i <= k; ++i)
    for (std::size_t j = 1; j <= l; ++j)
      before[i * w + j] = std::max({before[(i - 1) * w + j], before[i * w + j - 1],
                                    before[(i - 1) * w + j - 1] + fits[(i - 1) * l + j - 1]});
  for (std::size_t i = k; i-- > 0;)
    for (std::size_t j = l; j-- > 0;)
      after[i * w + j] =
          std::max({after[(i + 1) * w + j], after[i * w + j + 1], after[(i + 1) * w + j + 1] + fits[i * l + j]});
  const std::uint32_t most = before[k * w + l];

  std::vector<std::optional<std::size_t>> pairs(k);
  for (std::size_t i = 0; i < k; ++i) {
    // A longest pairing that leaves a[i] out splits b somewhere.
    bool may_stay_unpaired = false;
    for (std::size_t j = 0; j <= l && !may_stay_unpaired; ++j)
      may_stay_unpaired = before[i * w + j] + after[(i + 1) * w + j] == most;
    if (may_stay_unpaired) continue;
    int ways = 0;
    for (std::size_t j = 0; j < l; ++j) {
      if (fits[i * l + j] && before[i * w + j] + 1 + after[(i + 1) * w + j + 1] == most) {
        ++ways;
        pairs[i] = j;
      }
    }
    if (ways != 1) pairs[i].reset();
  }
  return pairs;
}
