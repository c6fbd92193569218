#include "client/builtin/history.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numeric>
#include <span>
#include <stdexcept>

#include "client/builtin/text.h"

namespace {

using data_type::post_delete_status;

constexpr std::int64_t max_articles = 1'000'000'000;
constexpr int max_days = 3660;

// IPv4 blocks the made-up addresses come from: first the three documentation
// networks, then, for histories too big for them, the benchmarking block
// 198.18.0.0/15 and the shared block 100.64.0.0/10. Hosts .1 to .254 of each /24.
constexpr std::int64_t hosts_per_block = 254;
constexpr std::int64_t doc_hosts = 3 * hosts_per_block;
constexpr std::int64_t bench_hosts = 512 * hosts_per_block;
constexpr std::int64_t shared_hosts = 16384 * hosts_per_block;
constexpr std::int64_t ip_capacity = doc_hosts + bench_hosts + shared_hosts;

std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::uint64_t mix(std::uint64_t a, std::uint64_t b) { return mix(a ^ mix(b)); }

std::int64_t pick(std::uint64_t h, std::int64_t n) {
  return static_cast<std::int64_t>(h % static_cast<std::uint64_t>(n));
}

std::string_view choose(std::span<const std::string_view> items, std::uint64_t h) {
  return items[h % items.size()];
}

// Uniform in [0, 1).
double unit(std::uint64_t h) { return static_cast<double>(h >> 11) * 0x1.0p-53; }

std::uint64_t text_hash(std::string_view text) {
  std::uint64_t h = 0xCBF29CE484222325ULL;  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 0x100000001B3ULL;
  return h;
}

// A multiplier that makes x -> (m * x + a) mod n a permutation of 0..n-1.
std::int64_t coprime_multiplier(std::int64_t n, std::uint64_t h) {
  if (n <= 2) return 1;
  std::int64_t m = 1 + pick(h, n - 1);
  while (std::gcd(m, n) != 1) m = m + 1 < n ? m + 1 : 1;
  return m;
}

// Heavy posters of a day write 4 to 8 articles each, in a repeating pattern
// of five (30 articles), so the slot of any article is found without a table.
std::int64_t heavy_count(std::int64_t author, int shift) { return 4 + (author + shift) % 5; }

std::int64_t heavy_prefix(std::int64_t authors, int shift) {
  std::int64_t slots = 30 * (authors / 5);
  for (std::int64_t t = 0; t < authors % 5; ++t) slots += heavy_count(t, shift);
  return slots;
}

std::int64_t heavy_author_of(std::int64_t slot, int shift) {
  std::int64_t author = 5 * (slot / 30);
  for (std::int64_t rest = slot % 30;; ++author) {
    std::int64_t c = heavy_count(author, shift);
    if (rest < c) return author;
    rest -= c;
  }
}

void append_number(std::string& out, std::int64_t n) {
  std::array<char, 24> buffer{};
  auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n).ptr;
  out.append(buffer.data(), end);
}

void append_ip(std::string& out, std::int64_t k) {
  auto quad = [&](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    append_number(out, a);
    out += '.';
    append_number(out, b);
    out += '.';
    append_number(out, c);
    out += '.';
    append_number(out, d);
  };
  std::int64_t host = k % hosts_per_block + 1;
  if (k < doc_hosts) {
    constexpr std::array<std::array<int, 3>, 3> nets = {
        {{192, 0, 2}, {198, 51, 100}, {203, 0, 113}}};
    // Round-robin over the three networks, so that small pools use all of them.
    const auto& net = nets[static_cast<std::size_t>(k % 3)];
    quad(net[0], net[1], net[2], k / 3 + 1);
  } else if (k < doc_hosts + bench_hosts) {
    std::int64_t block = (k - doc_hosts) / hosts_per_block;
    quad(198, 18 + block / 256, block % 256, host);
  } else {
    std::int64_t block = (k - doc_hosts - bench_hosts) / hosts_per_block;
    quad(100, 64 + block / 256, block % 256, host);
  }
}

std::string list_label(std::chrono::year_month_day date) {
  unsigned month = static_cast<unsigned>(date.month());
  unsigned day = static_cast<unsigned>(date.day());
  std::string label;
  label += month < 10 ? ' ' : static_cast<char>('0' + month / 10);
  label += static_cast<char>('0' + month % 10);
  label += '/';
  label += static_cast<char>('0' + day / 10);
  label += static_cast<char>('0' + day % 10);
  return label;
}

std::string& reset(std::optional<std::string>& field) {
  if (field) {
    field->clear();
  } else {
    field.emplace();
  }
  return *field;
}

}  // namespace

builtin_history::builtin_history(std::string_view board, std::chrono::year_month_day today,
                                 const builtin_history_options& options)
    : board_(board), today_(today) {
  if (!today.ok()) throw std::invalid_argument("builtin history: invalid date");
  if (options.days < 1 || options.days > max_days)
    throw std::invalid_argument("builtin history: days must be 1 to 3660");
  if (options.articles_per_day < 1 || options.articles_per_day > max_articles)
    throw std::invalid_argument("builtin history: articles per day must be 1 to 10^9");
  if (options.daily_spread_percent < 0 || options.daily_spread_percent > 90)
    throw std::invalid_argument("builtin history: daily spread must be 0 to 90 percent");
  if (options.newest_index &&
      (*options.newest_index < options.days || *options.newest_index > max_articles))
    throw std::invalid_argument("builtin history: newest index must be from days to 10^9");

  seed_ =
      mix(text_hash(board),
          static_cast<std::uint64_t>(static_cast<int>(today.year()) * 10000 +
                                     static_cast<int>(static_cast<unsigned>(today.month())) * 100 +
                                     static_cast<int>(static_cast<unsigned>(today.day()))));
  days_.resize(static_cast<std::size_t>(options.days));
  plan_counts(options);

  std::int64_t busiest = 0;
  for (auto& day : days_) {
    day.first = total_;
    total_ += day.count;
    busiest = std::max(busiest, day.count);
  }
  if (total_ > max_articles)
    throw std::invalid_argument("builtin history: more than 10^9 articles");
  // Twice the busiest day's articles, so that a day's authors are all different
  // people and most of them post once or twice.
  author_pool_ = std::max<std::int64_t>(60, 2 * busiest);
  ip_pool_ = std::min(ip_capacity, 2 * author_pool_);

  std::chrono::sys_days day_date =
      std::chrono::sys_days{today} - std::chrono::days{options.days - 1};
  for (std::size_t d = 0; d < days_.size(); ++d, day_date += std::chrono::days{1}) {
    plan_day(days_[d], std::chrono::year_month_day{day_date}, mix(seed_, 1000 + d));
    heavy_pool_ = std::max(heavy_pool_, days_[d].heavy_authors + 3);
  }
}

void builtin_history::plan_counts(const builtin_history_options& options) {
  const double spread = options.daily_spread_percent / 100.0;
  std::vector<double> weights(days_.size());
  for (std::size_t d = 0; d < days_.size(); ++d) {
    double u = unit(mix(seed_, d));
    weights[d] = d + 1 == days_.size() ? 0.2 + 0.6 * u  // today is partly over
                                       : 1.0 + spread * (2.0 * u - 1.0);
  }
  if (!options.newest_index) {
    for (std::size_t d = 0; d < days_.size(); ++d)
      days_[d].count = std::max<std::int64_t>(
          1, std::llround(static_cast<double>(options.articles_per_day) * weights[d]));
    return;
  }
  // Every day gets one article, the rest is shared out by weight.
  const double whole = std::accumulate(weights.begin(), weights.end(), 0.0);
  const std::int64_t rest = *options.newest_index - options.days;
  double running = 0;
  std::int64_t given = 0;
  for (std::size_t d = 0; d < days_.size(); ++d) {
    running += weights[d];
    std::int64_t upto = d + 1 == days_.size()
                            ? rest
                            : std::min(rest, static_cast<std::int64_t>(static_cast<double>(rest) *
                                                                       running / whole));
    upto = std::max(upto, given);
    days_[d].count = 1 + upto - given;
    given = upto;
  }
}

void builtin_history::plan_day(day_plan& day, std::chrono::year_month_day date,
                               std::uint64_t day_seed) const {
  const std::int64_t n = day.count;
  day.slot_mul = coprime_multiplier(n, mix(day_seed, 1));
  day.slot_add = pick(mix(day_seed, 2), n);
  day.author_mul = coprime_multiplier(author_pool_, mix(day_seed, 3));
  day.author_add = pick(mix(day_seed, 4), author_pool_);
  day.heavy_shift = static_cast<int>(pick(mix(day_seed, 5), 5));
  // About one heavy poster per 40 articles, never filling more than half the day.
  std::int64_t heavy = 1 + n / 40;
  while (heavy > 0 && heavy_prefix(heavy, day.heavy_shift) > n / 2) --heavy;
  day.heavy_authors = heavy;
  day.heavy_slots = heavy_prefix(heavy, day.heavy_shift);
  day.label = list_label(date);
}

std::optional<post_record> builtin_history::record(std::int64_t index) const {
  post_record out;
  if (!fill(index, out)) return std::nullopt;
  return out;
}

bool builtin_history::fill(std::int64_t index, post_record& out) const {
  if (index < 1 || index > total_) return false;
  const std::int64_t offset = index - 1;
  auto it = std::upper_bound(days_.begin(), days_.end(), offset,
                             [](std::int64_t o, const day_plan& day) { return o < day.first; });
  const auto d = static_cast<std::int64_t>(it - days_.begin()) - 1;
  const day_plan& day = days_[static_cast<std::size_t>(d)];
  const std::int64_t position = offset - day.first;
  // Both factors are below 10^9, so the product fits.
  const std::int64_t slot = (day.slot_mul * position + day.slot_add) % day.count;
  const std::uint64_t h = mix(seed_, static_cast<std::uint64_t>(index));

  std::int64_t author = 0;  // regular authors first, heavy posters after them
  bool announcement = false;
  if (slot < day.heavy_slots) {
    author = author_pool_ + (heavy_author_of(slot, day.heavy_shift) + d) % heavy_pool_;
  } else {
    // A quarter of the day's regular authors post twice, the others once.
    const std::int64_t r = slot - day.heavy_slots;
    const std::int64_t pairs = (day.count - day.heavy_slots) / 4;
    const std::int64_t local = r < 2 * pairs ? r / 2 : pairs + (r - 2 * pairs);
    author = (day.author_mul * (local % author_pool_) + day.author_add) % author_pool_;
    announcement = mix(h, 1) % 120 == 0;
  }

  const std::uint64_t roll = mix(h, 2) % 1000;
  out.delete_status = announcement ? post_delete_status::NOT_DELETED
                      : roll < 25  ? post_delete_status::AUTHOR
                      : roll < 40  ? post_delete_status::MODERATOR
                      : roll < 44  ? post_delete_status::UNKNOWN
                                   : post_delete_status::NOT_DELETED;
  const bool deleted = out.delete_status == post_delete_status::AUTHOR ||
                       out.delete_status == post_delete_status::MODERATOR;

  // A deleted article's list line keeps only the author's ID, not the title.
  write_author(announcement ? -1 : author, deleted, out);
  if (deleted) {
    out.title.reset();
  } else if (announcement) {
    reset(out.title).append("[公告] ").append(choose(builtin_text::announcements(), mix(h, 3)));
  } else {
    std::string& title = reset(out.title);
    if (mix(h, 4) % 4 == 0) title += "R: ";
    title.append(choose(builtin_text::categories(), mix(h, 5)));
    title += ' ';
    title.append(choose(builtin_text::topics(), mix(h, 6)));
  }

  if (out.delete_status == post_delete_status::MODERATOR ||
      (out.delete_status == post_delete_status::AUTHOR && mix(h, 7) % 2 == 0)) {
    out.ip.reset();
  } else {
    write_ip(announcement ? -1 : author, d, h, out);
  }

  // Rarely the list shows no date; never on a day's first or last article, so
  // that every change of day stays visible to a search by date.
  if (position != 0 && position + 1 != day.count && mix(h, 8) % 300 == 0) {
    out.list_date.reset();
  } else {
    reset(out.list_date).assign(day.label);
  }
  return true;
}

void builtin_history::write_author(std::int64_t author, bool id_only, post_record& out) const {
  std::string& text = out.author;
  text.clear();
  std::string_view nickname = "板主";
  if (author < 0) {
    text.append(choose(builtin_text::moderator_ids(), seed_));
  } else {
    // Word plus counter: every name number gets its own ID. Heavy posters get a
    // block of names each and a word picked in it, so that they do not line up
    // as neighbours in the word list.
    auto words = builtin_text::id_words();
    const auto count = static_cast<std::int64_t>(words.size());
    std::int64_t name = author;
    if (author >= author_pool_)
      name = author_pool_ + (author - author_pool_) * count +
             pick(mix(seed_, static_cast<std::uint64_t>(author)), count);
    text.append(words[static_cast<std::size_t>(name % count)]);
    if (name >= count) append_number(text, name / count);
    nickname = choose(builtin_text::nicknames(),
                      mix(seed_ ^ 0x6E69636BULL, static_cast<std::uint64_t>(author)));
  }
  if (id_only) return;
  text.append(" (").append(nickname).append(")");
}

void builtin_history::write_ip(std::int64_t author, std::int64_t day, std::uint64_t h,
                               post_record& out) const {
  // Accounts come in groups of four; one group in eight posts from one address,
  // like a household or a set of sock puppets.
  std::uint64_t key = static_cast<std::uint64_t>(author);
  if (author >= 0 && mix(seed_ ^ 0x686F6D65ULL, static_cast<std::uint64_t>(author / 4)) % 8 == 0)
    key = static_cast<std::uint64_t>(author / 4) + (1ULL << 40);
  // One post in eight comes from somewhere else that day (a phone, an office).
  if (mix(h, 9) % 8 == 0) key = mix(key, static_cast<std::uint64_t>(day)) | (1ULL << 63);
  append_ip(reset(out.ip), pick(mix(seed_ ^ 0x6970ULL, key), ip_pool_));
}
