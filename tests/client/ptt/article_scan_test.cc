// The scan over a scripted service: which keys it sends for which screens,
// and so what each article costs. Key sequences start with Ctrl-C (^C), which
// a message would take, and end with Ctrl-L (^L), the redraw that is judged.
#include "client/ptt/article_scan.h"

#include <gtest/gtest.h>

#include "client/ptt/scan_window.h"
#include "client/ptt/session_events.h"
#include "tests/client/ptt/list_rows.h"
#include "tests/client/ptt/scripted_service.h"

namespace {

using std::chrono::milliseconds;

constexpr auto wait = milliseconds(200);

scan_settings settings(int window = 1) {
  scan_settings out;
  out.wait = wait;
  out.window = window;
  return out;
}

struct result {
  std::int64_t number;
  std::string author, title;  // the title with its tag, as ALLPOST lists it
};

std::vector<std::string> results_list(const std::vector<result>& results, std::int64_t cursor) {
  std::vector<std::string> rows = {"【徵求中】                     跨板式LOCAL新文章                系列《ALLPOST》",
                                   "[←]離開 [→]閱讀", list_header};
  for (const result& r : results)
    rows.push_back(list_row(list_number(r.number, r.number == cursor ? ">" : ""), "12/14", r.author, "□", r.title));
  rows.resize(23);
  rows.push_back(list_help);
  return rows;
}

// The reader's page: the header box on the first page, then `lines`.
std::vector<std::string> article(const std::string& author, const std::string& title, std::vector<std::string> lines,
                                 const std::string& status) {
  std::vector<std::string> rows;
  if (!author.empty()) {
    rows = {" 作者  " + author + "                                          看板  Food", " 標題  " + title,
            " 時間  Mon Dec 14 12:00:00 2026", "───────────────────────────────────────"};
  }
  rows.insert(rows.end(), lines.begin(), lines.end());
  rows.resize(23);
  rows.push_back(status);
  return rows;
}

std::string status(const std::string& pages, const std::string& percent, const std::string& lines) {
  return "  瀏覽 第 " + pages + " 頁 (" + percent + ")  目前顯示: 第 " + lines + " 行  (h)說明";
}

std::vector<std::string> pushes(int count) {
  std::vector<std::string> rows;
  for (int i = 0; i < count; ++i) rows.push_back("→ carol: 推文                                                 12/14 13:00");
  return rows;
}

const std::vector<result> four = {
    {1, "alice", "[閒聊] 第一篇                          (Food)"},
    {2, "bob", "[食譜] 學 (food) 做菜                  (Cook)"},  // found by the case-blind search
    {3, "carol", "[轉錄] 一千則推文                      (Food)"},
    {4, "dave", "[閒聊] 第四篇                          (Food)"},
};

// Another board's result is passed without being opened; a long article's
// origin line, under a thousand pushes, costs three requests: its first page
// (the reader cannot count its pages), its last, and a search backwards.
TEST(ArticleScan, LeavesOtherBoardsOutAndFindsALongArticlesOriginInThreeRequests) {
  scripted_service* service = nullptr;
  auto link = scripted_link(
      {
          {"^C01\r^L", results_list(four, 1)},
          {"^C\r^L", article("alice (艾咪)", "[閒聊] 第一篇", {"內文", "--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 1.1.1.1"},
                             status("1/1", "100%", "01~06"))},
          // 2 is Cook's: from article 1 straight to 3.
          {"^Cq03\r\r^L", article("carol (貓)", "[轉錄] 一千則推文", {"內文"}, status("1", "  3%", "01~22"))},
          {"^C$^L", article("", "", pushes(23), status("47", "100%", "1036~1058"))},
          {"^C/※ 發信站:\r\rN^L",
           article("", "",
                   {"※ 發信站: 批踢踢實業坊(ptt.cc)", "※ 轉錄者: carol (3.3.3.3 臺灣), 12/14/2026 12:00:00", "推 a: 好",
                    "推 b: ※ 發信站: 這則推文引用了發信站"},
                   status("2", "  4%", "40~62"))},
          {"^C$ ^L", article("dave (阿丹)", "[閒聊] 第四篇", {"--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 4.4.4.4"},
                              status("1/1", "100%", "01~06"))},
          {"^Cq^L", results_list(four, 4)},
      },
      service);
  std::vector<scanned_entry> entries;
  scan_articles(*link, "Food", 1, 4, settings(), entries);
  EXPECT_EQ(service->steps_left(), 0u);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].record.ip, "1.1.1.1");
  EXPECT_TRUE(entries[1].other_board);
  EXPECT_EQ(entries[1].board, "Cook");
  EXPECT_EQ(entries[2].record.author, "carol (貓)");
  EXPECT_EQ(entries[2].record.ip, "3.3.3.3");  // the forwarder's
  EXPECT_EQ(entries[3].record.ip, "4.4.4.4");
  EXPECT_EQ(link->round_trips(), 7u);
}

// A page that moves the cursor may draw a forged origin line anywhere (here
// below the real one): the reader is switched to plain text, where the moves
// are gone, and the page read again.
TEST(ArticleScan, ReadsAPageThatMovesTheCursorAsPlainText) {
  const std::vector<result> one = {{1, "alice", "[閒聊] 動畫                             (Food)"}};
  std::vector<std::string> forged = {"--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 1.1.1.1"};
  forged.resize(18);
  forged.push_back("※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 6.6.6.6");
  scripted_service* service = nullptr;
  auto link = scripted_link(
      {
          {"^C01\r^L", results_list(one, 1)},
          {"^C\r^L", article("alice (艾咪)", "[閒聊] 動畫", forged,
                             "  瀏覽 第 1/1 頁 (100%)  ▲此頁內容含移位碼,可能會顯示偽造的系統訊息  (h)說明")},
          {"^C\\3^L", article("", "",
                               {"作者: alice (艾咪) 看板: Food", "標題: [閒聊] 動畫", "時間: Mon Dec 14 12:00:00 2026", "",
                                "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 6.6.6.6", "--",
                                "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 1.1.1.1"},
                               status("1/1", "100%", "01~07"))},
          {"^Cq^L", results_list(one, 1)},
      },
      service);
  std::vector<scanned_entry> entries;
  scan_articles(*link, "Food", 1, 1, settings(), entries);
  EXPECT_EQ(service->steps_left(), 0u);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].record.author, "alice (艾咪)");
  EXPECT_EQ(entries[0].record.ip, "1.1.1.1");
}

// A text animation asks whether to play it before its first page: no.
TEST(ArticleScan, DoesNotPlayAnAnimation) {
  const std::vector<result> one = {{1, "alice", "[閒聊] 動畫                             (Food)"}};
  std::vector<std::string> question(23);
  question.push_back(" ★ 這份文件是可播放的文字動畫，要開始播放嗎？ [Y/n]");
  scripted_service* service = nullptr;
  auto link = scripted_link(
      {
          {"^C01\r^L", results_list(one, 1)},
          {"^C\r^L", question},
          {"n^L", article("alice (艾咪)", "[閒聊] 動畫", {"--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 1.1.1.1"},
                          status("1/1", "100%", "01~06"))},
          {"^Cq^L", results_list(one, 1)},
      },
      service);
  std::vector<scanned_entry> entries;
  scan_articles(*link, "Food", 1, 1, settings(), entries);
  EXPECT_EQ(service->steps_left(), 0u);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].record.ip, "1.1.1.1");
}

// Resuming on a new connection after entry 1: entry 1 must still be the same
// article at the same number, or the rest would be counted off by one.
TEST(ArticleScan, ResumesOnlyWhereTheNumberingIsUnchanged) {
  std::vector<scanned_entry> read(1);
  read[0].index = 1;
  read[0].shown = list_entry{1, false, false, "12/14", "alice", "□", four[0].title};
  {
    SCOPED_TRACE("unchanged");
    scripted_service* service = nullptr;
    auto link = scripted_link(
        {
            {"^C02\r^L", results_list(four, 2)},
            {"^C\r^L", article("bob (阿班)", "[食譜] 學 (food) 做菜", {"--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 2.2.2.2"},
                               status("1/1", "100%", "01~06"))},
            {"^Cq^L", results_list(four, 2)},
        },
        service);
    std::vector<scanned_entry> entries = read;
    scan_articles(*link, "", 1, 2, settings(), entries);  // every result taken
    EXPECT_EQ(service->steps_left(), 0u);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].record.ip, "2.2.2.2");
  }
  {
    SCOPED_TRACE("renumbered");
    std::vector<result> trimmed = four;
    trimmed.erase(trimmed.begin());
    for (result& r : trimmed) --r.number;
    scripted_service* service = nullptr;
    auto link = scripted_link({{"^C02\r^L", results_list(trimmed, 2)}}, service);
    std::vector<scanned_entry> entries = read;
    try {
      scan_articles(*link, "Food", 1, 2, settings(), entries);
      ADD_FAILURE() << "the scan went on over renumbered results";
    } catch (const bbs_error& failure) {
      EXPECT_NE(std::string(failure.what()).find("編號變了"), std::string::npos) << failure.what();
    }
    EXPECT_EQ(entries.size(), 1u);
  }
}

// A message that came while the keys were on their way may have taken one of
// them: the screen reached cannot be trusted, and the step is to start again.
// One already on screen before them was dismissed by their first key.
TEST(ArticleScan, AMessageDuringARequestMakesTheStepStartAgain) {
  const std::vector<result> one = {{1, "alice", "[閒聊] 第一篇                          (Food)"}};
  std::vector<std::string> with_message = results_list(one, 1);
  with_message.back() = "★friend 吃飯了嗎?";
  {
    SCOPED_TRACE("new");
    scripted_service* service = nullptr;
    auto link = scripted_link({{"^C01\r^L", with_message}}, service);
    std::vector<scanned_entry> entries;
    EXPECT_THROW(scan_articles(*link, "Food", 1, 1, settings(), entries), interrupted_by_user);
  }
  {
    SCOPED_TRACE("a chat request while a message waits unread: a line over the top row");
    std::vector<std::string> called = results_list(one, 1);
    called[0] = "★friend [12/14 12:00] 呼叫、呼叫，聽到請回答";
    scripted_service* service = nullptr;
    auto link = scripted_link({{"^C01\r^L", called}}, service);
    std::vector<scanned_entry> entries;
    EXPECT_THROW(scan_articles(*link, "Food", 1, 1, settings(), entries), interrupted_by_user);
  }
  {
    SCOPED_TRACE("already there");
    scripted_service* service = nullptr;
    auto link = scripted_link({{"^C01\r^L", with_message},
                               {"^C\r^L", article("alice (艾咪)", "[閒聊] 第一篇",
                                                   {"--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 1.1.1.1"},
                                                   status("1/1", "100%", "01~06"))},
                               {"^Cq^L", results_list(one, 1)}},
                              service, with_message);
    std::vector<scanned_entry> entries;
    scan_articles(*link, "Food", 1, 1, settings(), entries);
    EXPECT_EQ(service->steps_left(), 0u);
    ASSERT_EQ(entries.size(), 1u);
  }
}

// The reader opens neither a deleted entry nor a locked article: the list is
// all there is of them, so they are taken from it and never opened.
TEST(ArticleScan, TakesDeletedAndLockedEntriesFromTheList) {
  std::vector<std::string> rows = results_list({}, 0);
  rows[3] = ">     1    12/14 -            □ (本文已被刪除) [alice]";
  rows[4] = "      2    12/14 bob          鎖 [閒聊] 被鎖定的文章                    (Food)";
  scripted_service* service = nullptr;
  auto link = scripted_link({{"^C01\r^L", rows}}, service);
  std::vector<scanned_entry> entries;
  scan_articles(*link, "", 1, 2, settings(), entries);  // every result taken: a deleted one has no tag left
  EXPECT_EQ(service->steps_left(), 0u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].record.author, "alice");
  EXPECT_EQ(entries[0].record.delete_status, data_type::post_delete_status::AUTHOR);
  EXPECT_EQ(entries[1].record.author, "bob");
  EXPECT_EQ(entries[1].record.delete_status, data_type::post_delete_status::NOT_DELETED);
  EXPECT_FALSE(entries[1].record.ip);
}

// Over telnet the window grows with the round trip, out of the band where a
// TCP link to the server stalls; over a WebSocket it is the most allowed.
TEST(ArticleScan, TheWindowFollowsTheRoundTripAndWhatCarriesTheLink) {
  using kind = service_address::kind;
  const struct {
    int round_trip_ms, most;
    kind carrier;
    int window;
  } cases[] = {
      {0, 64, kind::telnet, 1},          {1, 64, kind::telnet, 2},
      {2, 64, kind::telnet, 2},          {7, 64, kind::telnet, 2},  // the band, on a fast link
      {8, 64, kind::telnet, 12},         {9, 64, kind::telnet, 13},  // the band, on a slower one
      {21, 64, kind::telnet, 29},        {200, 64, kind::telnet, 64},
      {21, 8, kind::telnet, 8},          {8, 0, kind::telnet, 1},
      {0, 64, kind::websocket, 64},      {200, 64, kind::websocket, 64},
      {0, 8, kind::websocket, 8},        {0, 0, kind::websocket, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_for_round_trip(milliseconds(c.round_trip_ms), c.most, c.carrier), c.window)
        << c.round_trip_ms << " ms, at most " << c.most << (c.carrier == kind::telnet ? ", telnet" : ", WebSocket");
  }
}

// One frame per article, in the order sent.
std::vector<std::string> one_page(const std::string& author, const std::string& title, const std::string& ip) {
  return article(author, title, {"--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: " + ip}, status("1/1", "100%", "01~06"));
}

// With requests in flight, the keys of the next articles go out before the
// screens of the earlier ones came, two requests an article: "G" shows its
// last page, with the origin line that closes its text, and "j" Enter passes
// its end to the next result's first page. Another board's result is jumped
// over: 'Q' and Ctrl-C leave the reader for the list first.
TEST(ArticleScan, AWindowOfRequestsReadsTheSameRecordsInFewerRoundTrips) {
  const std::vector<result> five = {
      {1, "alice", "[閒聊] 第一篇                          (Food)"},
      {2, "bob", "[閒聊] 長文                            (Food)"},
      {3, "eve", "[食譜] 學 (food) 做菜                  (Cook)"},
      {4, "carol", "[閒聊] 第四篇                          (Food)"},
      {5, "dave", "[閒聊] 第五篇                          (Food)"},
  };
  const auto alice = one_page("alice (艾咪)", "[閒聊] 第一篇", "1.1.1.1");
  const auto carol = one_page("carol (貓)", "[閒聊] 第四篇", "4.4.4.4");
  const auto dave = one_page("dave (阿丹)", "[閒聊] 第五篇", "5.5.5.5");
  scripted_service* service = nullptr;
  auto link = scripted_link(
      {
          {"^C01\r^L", results_list(five, 1)},
          {"^C\r^L", alice},
          {"^CG^C^L", alice},
          {"^Cj\r^L", article("bob (阿班)", "[閒聊] 長文", {"內文"}, status("1/2", " 50%", "01~22"))},
          {"^CG^C^L", article("", "", {"--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 2.2.2.2"}, status("2/2", "100%", "23~44"))},
          {"^CQ^C04\r\r^L", carol},
          {"^CG^C^L", carol},
          {"^Cj\r^L", dave},
          {"^CG^C^L", dave},
          {"^Cq^L", results_list(five, 5)},
      },
      service);
  std::vector<scanned_entry> entries;
  scan_articles(*link, "Food", 1, 5, settings(3), entries);
  EXPECT_EQ(service->steps_left(), 0u);
  ASSERT_EQ(entries.size(), 5u);
  const std::vector<std::string> ips = {"1.1.1.1", "2.2.2.2", "", "4.4.4.4", "5.5.5.5"};
  for (std::size_t k = 0; k < entries.size(); ++k) {
    EXPECT_EQ(entries[k].index, static_cast<std::int64_t>(k + 1));
    EXPECT_EQ(entries[k].record.ip.value_or(""), ips[k]) << k;
  }
  EXPECT_EQ(entries[1].record.author, "bob (阿班)");
  EXPECT_TRUE(entries[2].other_board);
  // The jump, the eight requests three at a time (three waits: the other
  // board's result no longer ends a row), and the way back to the list.
  EXPECT_EQ(link->round_trips(), 5u);
}

// A long article's origin is on its last page, which counts only once the
// frame after it came in step; an origin further up (pushes under it) is
// searched for among the requests in flight, back in that article; an
// article whose last page came out of step is read alone.
TEST(ArticleScan, ALongArticlesOriginIsOnItsLastPageOrSearchedForInTheWindow) {
  const std::vector<result> three = {
      {1, "alice", "[閒聊] 第一篇                          (Food)"},
      {2, "bob", "[閒聊] 長文                            (Food)"},
      {3, "carol", "[閒聊] 第三篇                          (Food)"},
  };
  const auto alice = one_page("alice (艾咪)", "[閒聊] 第一篇", "1.1.1.1");
  const auto carol = one_page("carol (貓)", "[閒聊] 第三篇", "3.3.3.3");
  const auto bob_first = article("bob (阿班)", "[閒聊] 長文", {"內文"}, status("1/3", " 33%", "01~22"));
  const auto bob_last =
      article("", "", {"內文", "--", "※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 2.2.2.2"}, status("3/3", "100%", "45~66"));
  const auto bob_pushes = article("", "", pushes(22), status("3/3", "100%", "45~66"));
  const auto bob_origin = article("", "", {"※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 2.2.2.2"}, status("2/3", " 60%", "30~51"));
  const auto bob_quoted =
      article("", "", {"推 b: ※ 發信站: 這則推文引用了發信站", "推 c: 好"}, status("2/3", " 80%", "40~61"));
  auto with_message = bob_last;
  with_message.back() = "★friend 吃飯了嗎?";
  const std::string search = "/※ 發信站:\r\rN";
  struct origin_case {
    const char* name;
    std::vector<std::string> last_page;
    std::deque<scripted_step> then;  // the steps after the row
    bool logged;
  };
  const std::vector<origin_case> cases = {
      {"on its last page", bob_last, {{"^Cq^L", results_list(three, 3)}}, false},
      {"further up, under pushes",
       bob_pushes,
       {{"^CQ^C02\r\rG" + search + "^L", bob_origin}, {"^Cq^L", results_list(three, 2)}},
       false},
      {"further up, under a push that quotes it",
       bob_pushes,
       {{"^CQ^C02\r\rG" + search + "^L", bob_quoted},
        {"^CG" + search + "N^L", bob_origin},
        {"^Cq^L", results_list(three, 2)}},
       false},
      {"a last page out of step",
       with_message,
       {{"^Cq^L", results_list(three, 3)},
        {"^C02\r\r^L", bob_first},
        {"^C$^L", bob_last},
        {"^C ^L", carol},
        {"^Cq^L", results_list(three, 3)}},
       true},
  };
  for (const origin_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<scripted_step> steps = {
        {"^C01\r^L", results_list(three, 1)},
        {"^C\r^L", alice},
        {"^CG^C^L", alice},
        {"^Cj\r^L", bob_first},
        {"^CG^C^L", c.last_page},
        {"^Cj\r^L", carol},
        {"^CG^C^L", carol},
    };
    steps.insert(steps.end(), c.then.begin(), c.then.end());
    scripted_service* service = nullptr;
    auto link = scripted_link(steps, service);
    std::vector<std::string> logged;
    scan_settings logging = settings(8);
    logging.log = [&logged](std::string_view line) { logged.emplace_back(line); };
    std::vector<scanned_entry> entries;
    scan_articles(*link, "Food", 1, 3, logging, entries);
    EXPECT_EQ(service->steps_left(), 0u);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].record.ip, "1.1.1.1");
    EXPECT_EQ(entries[1].record.ip, "2.2.2.2");
    EXPECT_EQ(entries[2].record.ip, "3.3.3.3");
    EXPECT_EQ(logged.size(), c.logged ? 1u : 0u);
  }
}

// A copy without content ("◆ 此文章無內容") takes the next request's first
// key and goes back to the list: the keys in flight after it do the same
// there as in the reader ('G' and Ctrl-C nothing, "j" Enter the next entry),
// and its code is asked for as soon as its notice came, among the requests
// in flight, as is the origin of an article with pushes under it. Nothing
// falls out of step.
TEST(ArticleScan, ACopyWithoutContentAndPushesUnderTheOriginStayInTheWindow) {
  const std::vector<result> four = {
      {1, "alice", "[閒聊] 第一篇                          (Food)"},
      {2, "bob", "[閒聊] 刪掉了                          (Food)"},
      {3, "carol", "[閒聊] 很多推文                        (Food)"},
      {4, "dave", "[閒聊] 第四篇                          (Food)"},
  };
  std::vector<std::string> notice(23);
  notice.push_back("◆ 此文章無內容                                                [按任意鍵繼續]");
  std::vector<std::string> box = results_list(four, 2);
  box[8] = "┌─────────────────────────────────────┐";
  box[9] = "│ 文章代碼(AID): #1h7sd2eL (ALLPOST) [ptt.cc] [閒聊] 刪掉了";
  box[10] = "│ 這一篇文章值 0 Ptt幣";
  box[11] = "└─────────────────────────────────────┘";
  box.back() = "                              請按任意鍵繼續";
  const auto alice = one_page("alice (艾咪)", "[閒聊] 第一篇", "1.1.1.1");
  const auto dave = one_page("dave (阿丹)", "[閒聊] 第四篇", "4.4.4.4");
  scripted_service* service = nullptr;
  auto link = scripted_link(
      {
          {"^C01\r^L", results_list(four, 1)},
          {"^C\r^L", alice},
          {"^CG^C^L", alice},
          {"^Cj\r^L", notice},
          {"^CG^C^L", results_list(four, 2)},
          {"^Cj\r^L", article("carol (貓)", "[閒聊] 很多推文", {"內文"}, status("1/3", " 33%", "01~22"))},
          {"^CG^C^L", article("", "", pushes(22), status("3/3", "100%", "45~66"))},
          {"^Cj\r^L", dave},
          {"^CG^C^L", dave},
          {"^CQ^C02\rQ^L", box},
          {"^C03\r\rG/※ 發信站:\r\rN^L",
           article("", "", {"※ 發信站: 批踢踢實業坊(ptt.cc), 來自: 3.3.3.3"}, status("2/3", " 60%", "30~51"))},
          {"^Cq^L", results_list(four, 3)},
      },
      service);
  std::vector<std::string> logged;
  scan_settings logging = settings(8);
  logging.log = [&logged](std::string_view line) { logged.emplace_back(line); };
  std::vector<scanned_entry> entries;
  scan_articles(*link, "Food", 1, 4, logging, entries);
  EXPECT_EQ(service->steps_left(), 0u);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].record.ip, "1.1.1.1");
  EXPECT_TRUE(entries[1].content_gone);
  EXPECT_EQ(entries[1].aid, "#1h7sd2eL");
  EXPECT_EQ(entries[1].record.author, "bob");
  EXPECT_EQ(entries[2].record.author, "carol (貓)");
  EXPECT_EQ(entries[2].record.ip, "3.3.3.3");
  EXPECT_EQ(entries[3].record.ip, "4.4.4.4");
  EXPECT_EQ(logged, std::vector<std::string>{});

  // The last entry a copy: its code from the list its notice went back to,
  // and the box left with a key of its own.
  std::vector<std::string> last_box = box;
  last_box[9] = "│ 文章代碼(AID): #1h7sd2eM (ALLPOST) [ptt.cc] [閒聊] 刪掉了";
  auto two = scripted_link(
      {
          {"^C01\r^L", results_list(four, 1)},
          {"^C\r^L", alice},
          {"^CG^C^L", alice},
          {"^Cj\r^L", notice},
          {"^CG^C^L", results_list(four, 2)},
          {"^CQ^L", last_box},
          {" ^L", results_list(four, 2)},
      },
      service);
  entries.clear();
  scan_articles(*two, "Food", 1, 2, logging, entries);
  EXPECT_EQ(service->steps_left(), 0u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].aid, "#1h7sd2eM");
  EXPECT_EQ(logged, std::vector<std::string>{});
}

// A message that lands mid-window may have taken a key: what is in flight is
// drained, the log says so, and the scan goes on from the first entry not
// read, that one on its own, back on the results list.
TEST(ArticleScan, AWindowOutOfStepIsDrainedAndTheScanGoesOnFromTheFirstEntryNotRead) {
  const std::vector<result> three = {
      {1, "alice", "[閒聊] 第一篇                          (Food)"},
      {2, "bob", "[閒聊] 第二篇                          (Food)"},
      {3, "carol", "[閒聊] 第三篇                          (Food)"},
  };
  std::vector<std::string> with_message = one_page("bob (阿班)", "[閒聊] 第二篇", "2.2.2.2");
  with_message.back() = "★friend 吃飯了嗎?";
  // Another user's chat request: PTT's whole-screen question, which takes the
  // keys that come next.
  std::vector<std::string> chat_question(24);
  chat_question[0] = "你想跟 friend (朋友) 聊天嗎？請選擇[N]: ";
  chat_question[3] = "       (N) 我現在不想 聊天        (B) 對不起，我有事情不能跟你 聊天";
  for (const auto& [name, out_of_step] : {std::pair{"a message", with_message}, {"a chat request", chat_question}}) {
    SCOPED_TRACE(name);
    scripted_service* service = nullptr;
    auto link = scripted_link(
        {
            {"^C01\r^L", results_list(three, 1)},
            {"^C\r^L", one_page("alice (艾咪)", "[閒聊] 第一篇", "1.1.1.1")},
            {"^CG^C^L", one_page("alice (艾咪)", "[閒聊] 第一篇", "1.1.1.1")},
            {"^Cj\r^L", out_of_step},
            {"^CG^C^L", one_page("bob (阿班)", "[閒聊] 第二篇", "2.2.2.2")},
            {"^Cj\r^L", one_page("carol (貓)", "[閒聊] 第三篇", "3.3.3.3")},
            {"^Cq^L", results_list(three, 3)},
            {"^C02\r\r^L", one_page("bob (阿班)", "[閒聊] 第二篇", "2.2.2.2")},
            {"^Cj\r^L", one_page("carol (貓)", "[閒聊] 第三篇", "3.3.3.3")},
            {"^CG^C^L", one_page("carol (貓)", "[閒聊] 第三篇", "3.3.3.3")},
            {"^Cq^L", results_list(three, 3)},
        },
        service);
    std::vector<std::string> logged;
    std::vector<scanned_entry> entries;
    scan_settings logging = settings(3);
    logging.log = [&logged](std::string_view line) { logged.emplace_back(line); };
    scan_articles(*link, "Food", 1, 3, logging, entries);
    EXPECT_EQ(service->steps_left(), 0u);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].record.ip, "2.2.2.2");
    EXPECT_EQ(entries[2].record.ip, "3.3.3.3");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("第 2 篇文章"), std::string::npos) << logged[0];
  }
}

// The list's next pages are read ahead too: a jump to 11 past the last entry
// read shows the next 20 (the list puts the entry it jumps to 10 rows down).
TEST(ArticleScan, ReadsTheListsPagesAhead) {
  auto page = [](std::int64_t top, std::int64_t newest, std::int64_t cursor) {
    std::vector<std::string> rows = results_list({}, 0);
    for (std::int64_t n = top; n <= newest && n < top + 20; ++n) {
      std::string number = std::to_string(n);
      number.insert(0, 7 - number.size(), ' ');
      if (n == cursor) number[0] = '>';
      rows[static_cast<std::size_t>(3 + n - top)] = number + "    12/14 -            □ (本文已被刪除) [alice]";
    }
    return rows;
  };
  scripted_service* service = nullptr;
  auto link = scripted_link({{"^C01\r^L", page(1, 45, 1)}, {"^C031\r^L", page(21, 45, 31)}, {"^C045\r^L", page(35, 45, 45)}},
                            service);
  std::vector<scanned_entry> entries;
  scan_articles(*link, "", 1, 45, settings(4), entries);
  EXPECT_EQ(service->steps_left(), 0u);
  ASSERT_EQ(entries.size(), 45u);
  EXPECT_EQ(entries[44].index, 45);
  EXPECT_EQ(link->round_trips(), 2u);
}

}  // namespace
