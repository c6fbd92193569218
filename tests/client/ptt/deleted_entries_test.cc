#include "client/ptt/deleted_entries.h"

#include <gtest/gtest.h>

#include "client/ptt/entry_matching.h"
#include "tests/client/link/recording.h"
#include "tests/client/ptt/scripted_service.h"

namespace {

using status = data_type::post_delete_status;

TEST(DeletedEntries, ReadsTheRecordedDeletedLines) {
  const std::string name = "g3_deleted_entries_seen_by_user";
  auto board = read_board_list(screen_after(name, "after $ = last"));
  ASSERT_TRUE(board);
  auto by_author = read_deleted_line(*board->find(24));
  ASSERT_TRUE(by_author);
  EXPECT_EQ(by_author->author, "tester");
  EXPECT_EQ(by_author->by, status::AUTHOR);
  EXPECT_EQ(by_author->date, "12/15");
  EXPECT_EQ(read_deleted_line(*board->find(25))->by, status::MODERATOR);
  EXPECT_FALSE(read_deleted_line(*board->find(23)));  // a live article
  EXPECT_EQ(status_of_deleted_line(board->find(24)->title, "tester"), status::AUTHOR);
  EXPECT_EQ(status_of_deleted_line(board->find(25)->title, "tester"), status::MODERATOR);
  EXPECT_FALSE(line_may_be_of(board->find(25)->title, "alice"));

  auto reasons = read_board_list(screen_after(name, "after jump to 2 (corpse"));
  ASSERT_TRUE(reasons && reasons->find(2));
  auto reason = read_deleted_line(*reasons->find(2));  // "(已被SYSOP刪除) <tester>"
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->by, status::MODERATOR);
  EXPECT_EQ(reason->author, "tester");
  EXPECT_EQ(status_of_deleted_line(reasons->find(2)->title, "tester"), status::MODERATOR);
  EXPECT_TRUE(line_may_be_of(reasons->find(2)->title, "tester"));
  EXPECT_FALSE(line_may_be_of(reasons->find(2)->title, "alice"));
}

// The board Food as its list shows it, and its search results.
struct line {
  std::string author, title;  // "-" and the deletion's words for a deleted line
  std::string date = "12/14";
};

struct result {
  std::string author;  // "" for a copy without content
  std::string title;   // an article's as read; a copy's as ALLPOST lists it
  std::string date = "12/14";
  std::string copy_of = "";  // a copy's author
};

result article(std::string author, std::string title) { return {std::move(author), std::move(title)}; }
result copy(std::string author, std::string title = "[閒聊] 被刪的文") { return {"", std::move(title), "12/14", std::move(author)}; }

std::vector<std::string> main_menu() {
  std::vector<std::string> rows(24);
  rows.front() = "【主功能表】                          批踢踢實業坊";
  rows.back() = "[12/15 星期二 12:00]  [ 人氣 1 ]  我是tester";
  return rows;
}

// The board's page whose top line is number `top`, the cursor on `cursor`.
std::vector<std::string> page(const std::vector<line>& lines, std::size_t top, std::size_t cursor) {
  std::vector<std::string> rows = {"【板主:mod】                      美食板                      看板《Food》",
                                   "[←]離開 [→]閱讀 [Ctrl-P]發表文章 [d]刪除 [z]精華區 [i]看板資訊/設定 [h]說明",
                                   "   編號    日 期 作  者       文  章  標  題                           人氣:2"};
  for (std::size_t n = top; n < top + 20 && n <= lines.size(); ++n) {
    const line& l = lines[n - 1];
    std::string number = std::to_string(n);
    number.insert(0, 7 - number.size(), ' ');
    if (n == cursor) number[0] = '>';
    std::string author = l.author;
    author.resize(13, ' ');
    rows.push_back(number + "    " + l.date + " " + author + "□ " + l.title);
  }
  rows.resize(23);
  rows.push_back(" 文章選讀  (y)回應(X)推文(^X)轉錄 (=[]<>)相關主題(/?a)找標題/作者 (b)進板畫面");
  return rows;
}

// What the board's reading costs: in, to its end, then the 20 lines before
// each page (a jump to 10 before its top, which the list puts 10 rows down)
// until a line older than the copies' first day shows; with `ahead` more
// requests in flight, as many more pages after that.
std::deque<scripted_step> board_read(const std::vector<line>& lines, const std::string& first_day, int ahead = 0) {
  const std::size_t n = lines.size();
  std::size_t top = n > 20 ? n - 19 : 1;
  std::deque<scripted_step> steps = {{"\x03sFood\r\x0c", page(lines, top, n)}, {"\x03$\x0c", page(lines, top, n)}};
  auto older_shown = [&](std::size_t from) {
    for (std::size_t k = from; k < from + 20 && k <= n; ++k)
      if (lines[k - 1].date < first_day) return true;
    return false;
  };
  bool done = older_shown(top);
  while (top > 1 && (!done || ahead-- > 0)) {
    const std::size_t target = top > 11 ? top - 10 : 1;
    top = target > 10 ? target - 10 : 1;
    steps.push_back({"\x03" "0" + std::to_string(target) + "\r\x0c", page(lines, top, target)});
    done = done || older_shown(top);
  }
  return steps;
}

struct matching_case {
  std::string name;
  std::vector<line> lines;  // after one of the day before, which ends the reading
  std::vector<result> results;
  std::string statuses;  // the copies', in order: A(UTHOR), M(ODERATOR), U(NKNOWN)
};

char letter(status s) { return s == status::AUTHOR ? 'A' : s == status::MODERATOR ? 'M' : s == status::UNKNOWN ? 'U' : 'N'; }

std::string run_case(const matching_case& c, int window = 1) {
  std::vector<line> lines = {{"amy", "[閒聊] 更早的文", "12/12"}, {"amy", "[閒聊] 前天的文", "12/12"}};
  lines.insert(lines.end(), c.lines.begin(), c.lines.end());
  std::vector<scanned_entry> entries;
  std::string first_day = "99/99";
  for (const result& r : c.results) {
    scanned_entry e;
    e.index = static_cast<std::int64_t>(entries.size()) + 1;
    e.board = "Food";
    e.record.list_date = e.shown.date = r.date;
    e.shown.number = e.index;
    e.shown.title = r.title;
    if (r.author.empty()) {
      e.content_gone = true;
      e.shown.author = e.record.author = r.copy_of;
      first_day = std::min(first_day, r.date);
    } else {
      e.shown.author = r.author;
      e.record.author = r.author + " (暱稱)";
      e.record.delete_status = status::NOT_DELETED;
    }
    e.record.title = r.title;
    entries.push_back(e);
  }
  scripted_service* service = nullptr;
  auto link = scripted_link(board_read(lines, first_day, window - 1), service, main_menu());
  resolve_deletions(*link, entries, window, std::chrono::milliseconds(200));
  EXPECT_EQ(service->steps_left(), 0u);
  std::string statuses;
  for (const scanned_entry& e : entries)
    if (e.content_gone) statuses += letter(e.record.delete_status);
    else EXPECT_EQ(e.record.delete_status, status::NOT_DELETED);
  return statuses;
}

// Each copy without content gets its own line's status, or UNKNOWN where its
// line cannot be told for certain: never a neighbour's.
TEST(DeletedEntries, MatchesEachCopyToItsOwnLineOrToNone) {
  std::vector<line> long_day;
  std::vector<result> long_results;
  for (int n = 1; n <= 22; ++n) {
    const std::string title = "[閒聊] 第 " + std::to_string(n) + " 篇";
    long_day.push_back({"amy", title});
    long_results.push_back(article("amy", title));
    if (n == 2 || n == 22) {
      long_day.push_back({"-", n == 2 ? "廣告" : "(本文已被刪除) [cat]"});
      long_results.push_back(copy("cat"));
    }
  }
  const std::vector<matching_case> cases = {
      {"the server's own forms and the reason it offers, in order",
       {{"amy", "[食記] 早餐"}, {"-", "(本文已被刪除) <ben>"}, {"-", "(本文已被刪除) [amy]"}, {"cat", "[食記] 午餐"},
        {"-", "(已被mod刪除) <dan>"}, {"-", "(本文已被刪除)"}},
       {article("amy", "[食記] 早餐"), copy("ben"), copy("amy"), article("cat", "[食記] 午餐"), copy("dan"), copy("eve")},
       "MAMU"},
      {"reasons of the moderator's own beside the server's forms",
       {{"-", "廣告"}, {"-", "(本文已被刪除) [cat]"}, {"-", "重複張貼"}, {"amy", "[閒聊] 午安"}},
       {copy("ben"), copy("cat"), copy("dan"), article("amy", "[閒聊] 午安")},
       "MAM"},
      {"a line removed beside lines that name their owners",
       {{"-", "(已被mod刪除) <ben>"}, {"-", "(本文已被刪除) [amy]"}, {"cat", "[食記] 晚餐"}},
       {copy("ben"), copy("egg"), copy("amy"), article("cat", "[食記] 晚餐")},
       "MUA"},
      {"a line removed among reasons that name nobody",
       {{"-", "廣告"}, {"-", "廣告"}, {"cat", "[食記] 晚餐"}},
       {copy("ben"), copy("egg"), copy("dan"), article("cat", "[食記] 晚餐")},
       "UUU"},
      {"two deletions with the same reason, an article between them",
       {{"-", "重複張貼"}, {"amy", "R: [問題] 哪裡好吃"}, {"-", "重複張貼"}},
       {copy("ben"), article("amy", "R: [問題] 哪裡好吃"), copy("cat")},
       "MM"},
      {"a reason that reads as an article's title",
       {{"amy", "[食記] 晚餐"}, {"-", "[食記] 晚餐"}, {"cat", "[食記] 宵夜"}},
       {article("amy", "[食記] 晚餐"), copy("ben", "[食記] 晚餐"), article("cat", "[食記] 宵夜")},
       "M"},
      {"out of order: lines that name their owners",
       {{"-", "(本文已被刪除) [amy]"}, {"-", "(本文已被刪除) <ben>"}},
       {copy("ben"), copy("amy")},
       "MA"},
      {"out of order across an article",
       {{"-", "(已被mod刪除) <ben>"}, {"amy", "[閒聊] 早安"}},
       {article("amy", "[閒聊] 早安"), copy("ben")},
       "M"},
      {"a line in its place that names another owner",
       {{"-", "(本文已被刪除) [amy]"}, {"cat", "[食記] 晚餐"}},
       {copy("ben"), article("cat", "[食記] 晚餐")},
       "U"},
      {"two copies of one author, one line removed",
       {{"-", "(本文已被刪除) [ben]"}},
       {copy("ben"), copy("ben")},
       "UU"},
      {"more lines than copies", {{"-", "廣告"}, {"-", "灌水"}}, {copy("ben")}, "U"},
      {"articles of one author and title on both sides do not pin the orders",
       {{"amy", "[問題] 同一題"}, {"-", "廣告"}, {"amy", "[問題] 同一題"}},
       {article("amy", "[問題] 同一題"), copy("ben"), article("amy", "[問題] 同一題")},
       "M"},
      {"another day's copies against that day's lines",
       {{"-", "(本文已被刪除) [ben]", "12/13"}, {"amy", "[閒聊] 早安", "12/13"}, {"-", "廣告"}},
       {{"", "[閒聊] 被刪的文", "12/13", "ben"}, {"amy", "[閒聊] 早安", "12/13"}, copy("ben")},
       "AM"},
      {"a day over two pages of the list", long_day, long_results, "MA"},
  };
  for (const matching_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_case(c), c.statuses);
  }
  // The pages before the last asked for ahead: the same lines.
  EXPECT_EQ(run_case(cases.back(), 3), cases.back().statuses);
}

// Copies with a code are looked up on their board first, the lookups sent
// ahead with the board entered once: a code the board has no live article
// of shows a notice, which the next lookup's Ctrl-C passes; one whose line
// is there (a crosspost, on a server without live ALLPOST) is read there.
// The lines are read after, without entering the board again.
TEST(DeletedEntries, LooksUpCodesAheadOnTheBoardEnteredOnce) {
  const std::vector<line> lines = {{"amy", "[閒聊] 前天的文", "12/13"},
                                   {"-", "(本文已被刪除) [ben]"},
                                   {"cat", "[食記] 午餐"}};
  std::vector<scanned_entry> entries(2);
  for (std::size_t k = 0; k < 2; ++k) {
    scanned_entry& e = entries[k];
    e.index = e.shown.number = static_cast<std::int64_t>(k) + 1;
    e.board = "Food";
    e.content_gone = true;
    e.record.list_date = e.shown.date = "12/14";
    e.shown.author = e.record.author = k == 0 ? "ben" : "cat";
    e.shown.title = *(e.record.title = k == 0 ? "[閒聊] 被刪的文" : "[食記] 午餐");
    e.aid = k == 0 ? "#1benbenb" : "#1catcatc";
  }
  std::vector<std::string> no_such_code(23);
  no_such_code.push_back("找不到這個文章代碼(AID)，可能是文章已消失              請按任意鍵繼續");
  std::vector<std::string> lunch(4);
  lunch[0] = " 作者  cat (貓)                                          看板  Food";
  lunch[1] = " 標題  [食記] 午餐";
  lunch[2] = " 時間  Mon Dec 14 12:00:00 2026";
  lunch.push_back("--");
  lunch.push_back("※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 3.3.3.3");
  lunch.resize(23);
  lunch.push_back("  瀏覽 第 1/1 頁 (100%)  目前顯示: 第 01~06 行  (h)說明");
  scripted_service* service = nullptr;
  auto link = scripted_link(
      {
          {"\x03sFood\r\x0c", page(lines, 1, 3)},
          {"\x03#1benbenb\r\x0c", no_such_code},
          {"\x03#1catcatc\r\x0c", page(lines, 1, 3)},
          {"\x03#1catcatc\r\x0c", page(lines, 1, 3)},
          {"\x03\r\x0c", lunch},
          {"\x03q\x0c", page(lines, 1, 3)},
          {"\x03$\x0c", page(lines, 1, 3)},
      },
      service, main_menu());
  resolve_deletions(*link, entries, 2, std::chrono::milliseconds(200));
  EXPECT_EQ(service->steps_left(), 0u);
  EXPECT_EQ(entries[0].record.delete_status, status::AUTHOR);
  EXPECT_EQ(entries[1].record.delete_status, status::NOT_DELETED);
  EXPECT_EQ(entries[1].record.author, "cat (貓)");
  EXPECT_EQ(entries[1].record.ip, "3.3.3.3");
}

TEST(DeletedEntries, PairsOnlyWhatEveryLongestPairingShares) {
  // a = x y y z, b = x y z: which y pairs is open; x and z are sure.
  const std::string a = "xyyz", b = "xyz";
  auto pairs = pairs_in_every_longest_pairing(a.size(), b.size(), [&](std::size_t i, std::size_t j) { return a[i] == b[j]; });
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], std::optional<std::size_t>(0));
  EXPECT_FALSE(pairs[1]);
  EXPECT_FALSE(pairs[2]);
  EXPECT_EQ(pairs[3], std::optional<std::size_t>(2));
}

}  // namespace
