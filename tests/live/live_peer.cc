#include "tests/live/live_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/live/child_process.h"
#include "util/clock.h"

#ifndef QUORREL_LIVE_PEER_STATE
#error "QUORREL_LIVE_PEER_STATE must name the file that the peer fixture writes"
#endif

namespace {

std::map<std::string, std::string> read_state(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  return values;
}

// One field of a load file: backslash, TAB and newline escaped.
std::string field(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string big5_to_utf8(const std::string& big5) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(big5.size() * 2 + 16, '\0');
  int32_t length = ucnv_convert("UTF-8", "Big5", out.data(), static_cast<int32_t>(out.size()), big5.data(),
                                static_cast<int32_t>(big5.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("cannot convert a server file from Big5");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string utf8_to_big5(std::string_view utf8) {
  UErrorCode status = U_ZERO_ERROR;
  std::string out(utf8.size() * 2 + 16, '\0');
  int32_t length = ucnv_convert("Big5", "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                static_cast<int32_t>(utf8.size()), &status);
  if (U_FAILURE(status)) throw std::runtime_error("cannot convert a push's text to Big5");
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// One push line, byte for byte as comments.c FormatCommentString writes it
// on a board without aligned pushes or addresses: the kind in its colour,
// the ID, the text padded to the width recommend() gives it (78 columns less
// the lead, the date, the time and the ID), and the time (Cdate_mdHM).
std::string push_line(const push& p, const std::string& month_day) {
  static constexpr std::string_view glyph[] = {"\xb1\xc0", "\xbc\x4e", "\xa1\xf7"};  // 推 噓 →
  static constexpr std::string_view colour[] = {"\x1b[1;37m", "\x1b[1;31m", "\x1b[1;31m"};
  const auto k = static_cast<std::size_t>(p.how);
  const std::size_t width = 78 - 3 - 6 - 1 - 6 - p.id.size();
  std::string text = utf8_to_big5(p.text);
  if (text.size() >= width) throw std::runtime_error("a push's text is longer than the server takes");
  text.resize(width, ' ');
  std::string line(colour[k]);
  line.append(glyph[k]).append(" \x1b[33m").append(p.id).append("\x1b[m\x1b[33m:").append(text).append("\x1b[m ");
  return line.append(month_day).append(" ").append(p.time).append("\n");
}

std::chrono::sys_days day_of(int days_ago) { return std::chrono::sys_days(taipei_today()) - std::chrono::days(days_ago); }

}  // namespace

const live_peer* live_peer::of_this_run(std::string& why_not) {
  static const std::unique_ptr<live_peer> peer = []() -> std::unique_ptr<live_peer> {
    auto state = read_state(QUORREL_LIVE_PEER_STATE);
    if (!state.contains("dir")) return nullptr;
    auto peer = std::make_unique<live_peer>(state["kit"], state["dir"],
                                            static_cast<std::uint16_t>(std::stoi(state["big5_port"])),
                                            static_cast<std::uint16_t>(std::stoi(state["utf8_port"])));
    if (state.contains("front")) peer->front = state["front"];
    peer->allpost_live = state["allpost"] == "live";
    peer->fromd = state["fromd"] == "1";
    peer->cooldown = state["cooldown"] == "1";
    return peer;
  }();
  if (!peer) {
    auto state = read_state(QUORREL_LIVE_PEER_STATE);
    why_not = state.contains("skipped") ? state["skipped"]
                                        : std::string("no PTT server runs for this test run (") +
                                              QUORREL_LIVE_PEER_STATE +
                                              " is missing: run the tests with ctest, which starts it)";
  }
  return peer.get();
}

std::string live_peer::run_kit(std::vector<std::string> arguments, std::string_view input) const {
  // ptt-peer COMMAND DIR ARGUMENTS...
  std::vector<std::string> argv{kit_ + "/ptt-peer", arguments.front(), dir};
  argv.insert(argv.end(), arguments.begin() + 1, arguments.end());
  command_result result = run_command(argv, input);
  if (result.status != 0) {
    std::string command;
    for (const auto& a : argv) command.append(a).append(" ");
    throw std::runtime_error("ptt-peer failed: " + command + "\n" + result.err + result.out);
  }
  return result.out;
}

void live_peer::add_user(std::string_view id, std::string_view password, std::string_view nick, bool sysop) const {
  std::vector<std::string> arguments{"add-user", std::string(id), std::string(password), "--nick", std::string(nick)};
  if (sysop) arguments.push_back("--sysop");
  run_kit(arguments);
}

void live_peer::add_board(std::string_view name, std::string_view moderator, std::string_view title) const {
  std::vector<std::string> arguments{"add-board", std::string(name)};
  if (!moderator.empty()) arguments.insert(arguments.end(), {"--moderator", std::string(moderator)});
  if (!title.empty()) arguments.insert(arguments.end(), {"--title", std::string(title)});
  run_kit(arguments);
}

std::vector<stored_article> live_peer::load(const std::vector<article>& articles) const {
  std::string rows;
  for (const article& a : articles) {
    rows.append(field(a.board)).append("\t");
    rows.append(peer_date(a.days_ago)).append(" ").append(a.time).append("\t");
    for (const std::string* text : {&a.author, &a.nick, &a.ip, &a.title, &a.deleted, &a.body})
      rows.append(field(*text)).append("\t");
    rows.back() = '\n';
  }
  std::istringstream out(run_kit({"load", "-"}, rows));
  std::vector<stored_article> stored;
  for (std::string line; std::getline(out, line);) {
    stored_article s;
    std::istringstream fields(line);
    std::getline(fields, s.aid, '\t');
    std::getline(fields, s.file, '\t');
    std::getline(fields, s.board, '\t');
    stored.push_back(s);
  }
  if (stored.size() != articles.size()) throw std::runtime_error("ptt-peer load did not store every article");
  return stored;
}

void live_peer::delete_post(std::string_view board, std::string_view file, std::string_view by, bool alone) const {
  std::vector<std::string> arguments{"delete-post", "--board", std::string(board), "--file", std::string(file),
                                     "--by", std::string(by)};
  if (alone) arguments.push_back("--alone");
  run_kit(arguments);
}

void live_peer::add_pushes(std::string_view board, std::string_view file, const std::vector<push>& pushes) const {
  if (pushes.empty()) return;
  const std::string home = dir + "/home/" + board_path(board);
  const std::string path = home + "/" + std::string(file);
  if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("no article " + path);
  std::string lines;
  std::fstream index(home + "/.DIR", std::ios::in | std::ios::out | std::ios::binary);
  // The index entry: fileheader_t, 128 bytes, the file name at 0 (28), the
  // modification time at 28 (4, little-endian), the push count at 33 (1).
  constexpr std::size_t record = 128;
  std::string bytes(record, '\0');
  std::streamoff at = -1;
  for (std::streamoff offset = 0; index.read(bytes.data(), record); offset += record)
    if (bytes.substr(0, bytes.find('\0')) == file) {
      at = offset;
      break;
    }
  if (at < 0) throw std::runtime_error("no index entry for " + std::string(file) + " on " + std::string(board));
  // The count shown in the list stays within +-100 (MAX_RECOMMENDS).
  int count = static_cast<signed char>(bytes[33]);
  for (const push& p : pushes) {
    const std::string date = peer_date(p.days_ago);  // YYYY-MM-DD
    lines += push_line(p, date.substr(5, 2) + "/" + date.substr(8, 2));
    if (p.how == push::kind::good && count < 100) ++count;
    if (p.how == push::kind::bad && count > -100) --count;
  }
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) throw std::runtime_error("cannot append to " + path);
    out << lines;
  }
  struct stat after {};
  if (::stat(path.c_str(), &after) != 0) throw std::runtime_error("cannot stat " + path);
  const auto modified = static_cast<std::uint32_t>(after.st_mtime);
  for (int i = 0; i < 4; ++i) bytes[28 + static_cast<std::size_t>(i)] = static_cast<char>(modified >> (8 * i) & 0xff);
  bytes[33] = static_cast<char>(static_cast<signed char>(count));
  index.clear();
  index.seekp(at);
  index.write(bytes.data(), record);
  if (!index) throw std::runtime_error("cannot update the index of " + std::string(board));
}

std::optional<std::string> live_peer::read_text(const std::string& path_in_home) const {
  std::ifstream in(dir + "/home/" + path_in_home, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return big5_to_utf8(text.str());
}

bool live_peer::exists(const std::string& path_in_home) const {
  return std::ifstream(dir + "/home/" + path_in_home).good();
}

std::vector<std::string> live_peer::articles_on(std::string_view board, std::string_view author,
                                                std::string_view title) const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/home/" + board_path(board)))
    if (entry.path().filename().string().starts_with("M.")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string author_line = "作者: ";
  author_line.append(author).append(" ");
  std::string title_line = "\n標題: ";
  title_line.append(title).append("\n");
  std::vector<std::string> found;
  for (const std::string& name : names) {
    auto text = read_text(board_path(board) + "/" + name);
    if (text && text->starts_with(author_line) && text->find(title_line) != std::string::npos) found.push_back(*text);
  }
  return found;
}

std::vector<listed_article> live_peer::index_of(std::string_view board) const {
  // The server's fileheader_t: 128 bytes, of which the file name (28 bytes
  // from 0), the push count (1 from 33, signed), the owner (14 from 34) and
  // the title (65 from 54, Big5), each text ended by a NUL.
  constexpr std::size_t record = 128;
  auto field = [](const std::string& bytes, std::size_t at, std::size_t size) {
    std::string text = bytes.substr(at, size);
    return text.substr(0, text.find('\0'));
  };
  std::ifstream in(dir + "/home/" + board_path(board) + "/.DIR", std::ios::binary);
  std::vector<listed_article> entries;
  for (std::string bytes(record, '\0'); in.read(bytes.data(), record);)
    entries.push_back({field(bytes, 0, 28), field(bytes, 34, 14), big5_to_utf8(field(bytes, 54, 65)),
                       static_cast<signed char>(bytes[33])});
  return entries;
}

std::string live_peer::board_path(std::string_view board) const {
  std::string path = "boards/";
  path += board.front();
  return path.append("/").append(board);
}

std::string live_peer::user_path(std::string_view id) const {
  std::string path = "home/";
  path += id.front();
  return path.append("/").append(id);
}

std::vector<std::string> body_lines(std::string_view article_text) {
  auto begin = article_text.find("\n\n");
  auto end = article_text.rfind("\n\n--\n");
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return {};
  std::string_view body = article_text.substr(begin + 2, end - begin - 2 + 1);
  return saved_lines(body);
}

std::vector<std::string> saved_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string line(text.substr(0, end));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free port on 127.0.0.1");
  ::close(fd);
  return ntohs(address.sin_port);
}

bool wait_for_port(std::uint16_t port, const std::function<bool()>& starting) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < give_up && starting()) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool answered = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (answered) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

std::chrono::year_month_day taipei_today() {
  static const zoned_clock taipei("Asia/Taipei");
  return taipei.today();
}

std::string peer_date(int days_ago) {
  std::chrono::year_month_day day(day_of(days_ago));
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

std::string list_date_of(const article& a) {
  std::chrono::year_month_day day(day_of(a.days_ago) + std::chrono::days(a.time >= "23:59:58" ? 1 : 0));
  char text[8];
  std::snprintf(text, sizeof text, "%2u/%02u", static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

std::string board_of_today(std::string_view prefix) {
  char day[8];
  const auto today = taipei_today();
  std::snprintf(day, sizeof day, "%02u%02u", static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()));
  return std::string(prefix).append(day);
}

std::optional<live_peer> peer_from_arguments(int argc, char** argv, const char* program) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s KIT DIR BIG5_PORT ...  (see bench/live_bench.sh)\n", program);
    return std::nullopt;
  }
  return live_peer(argv[1], argv[2], static_cast<std::uint16_t>(std::stoi(argv[3])), 0);
}
