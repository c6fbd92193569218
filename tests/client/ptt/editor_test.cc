#include "client/ptt/editor.h"

#include <gtest/gtest.h>

#include "client/errors.h"
#include "tests/client/link/recording.h"
#include "tests/client/ptt/list_rows.h"
#include "tests/client/ptt/screen_text.h"
#include "tests/client/ptt/scripted_service.h"

namespace {

TEST(Editor, ReadsTheStatusLine) {
  auto fresh = read_editor_status(screen_after("h_post_on_Test_and_i_logout", "after title + Enter"));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->line, 1);
  EXPECT_TRUE(fresh->plain_modes);
  auto typed = read_editor_status(screen_after("h_post_on_Test_and_i_logout", "after body lines"));
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->line, 3);
  EXPECT_FALSE(read_editor_status(screen_after("h_post_on_Test_and_i_logout", "after Ctrl-X")));

  for (std::string modes : {"取代│aipr", "插入│aIpr", "插入│aiPr", "插入│aipR"}) {
    screen s = screen_of({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                          " 編輯文章  (^Z/F1)說明 (^P/^G)插入符號/範本 (^X/^Q)離開  ║" + modes + "║ 12:  1"});
    auto status = read_editor_status(s);
    ASSERT_TRUE(status) << modes;
    EXPECT_EQ(status->line, 12);
    EXPECT_FALSE(status->plain_modes) << modes;
  }
}

TEST(Editor, RefusesWhatItCannotTypeWhole) {
  const std::string long_line(max_line_length + 1, 'x');
  std::string many_lines;
  for (std::size_t i = 0; i <= max_lines; ++i) many_lines += "x\r\n";
  struct example {
    std::string title, content;
    bool refused;
  } examples[] = {
      {"Food 12/14 超貼結果", "第一行\r\n    \r\n第三行\r\n", false},
      {"", "x", true},
      {"   ", "x", true},
      {"title\x1b[1m", "x", true},
      {std::string(max_title_length, 'x'), "x", false},
      {std::string(max_title_length - 1, 'x') + "超", "x", true},  // two bytes on the service
      {"ok", "tab\there\r\n", true},
      {"ok", "emoji 😀\r\n", true},
      {"ok", long_line, true},
      {"ok", std::string(max_line_length, 'x'), false},
      {"ok", many_lines, true},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.title + " / " + e.content.substr(0, 20));
    EXPECT_EQ(check_article(e.title, e.content).refusal.has_value(), e.refused);
  }
}

TEST(Editor, SplitsTheTextIntoTheLinesTyped) {
  EXPECT_EQ(check_article("t", "a\r\n\r\n    \r\nb\r\n").lines, (std::vector<std::string>{"a", "", "    ", "b"}));
  EXPECT_EQ(check_article("t", "a\nb").lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(check_article("t", "").lines.empty());
}

// Test's list after "$": the newest real entries, then its pinned ones, the
// cursor on the last. One pinned entry is an older report of the same account
// with the same title as the one to post.
std::vector<std::string> test_board(bool with_new_report) {
  auto row = [](const std::string& number, const std::string& author, const std::string& title) {
    return list_row(number, "12/14", author, "□", title);
  };
  std::vector<std::string> rows = {"【徵求中】                     測試板                            看板《Test》",
                                   "[←]離開 [→]閱讀",
                                   list_header};
  for (int n = 30; n <= 47; ++n) rows.push_back(row(std::to_string(n), "alice", "第 " + std::to_string(n) + " 篇"));
  if (with_new_report) rows.push_back(row("48", "rpt", "Food 12/14 超貼結果"));
  rows.push_back(row("  ★", "rpt", "Food 12/14 超貼結果"));
  rows.push_back(row(">  ★", "tmod", "[公告] 板規"));
  rows.resize(23);
  rows.push_back(list_help);
  return rows;
}

// The proof of a post: an entry after the newest before it, by the account,
// with the title. Pinned entries sit below the newest and "$" lands on them:
// the newest before is the highest real entry, and a pinned copy of an older
// post with the same title is never taken for the new one.
TEST(Editor, PinnedEntriesNeitherHideTheNewestNorPassForTheNewPost) {
  using std::chrono::milliseconds;
  for (bool posted : {false, true}) {
    SCOPED_TRACE(posted ? "posted" : "not posted");
    scripted_service* service = nullptr;
    auto link = scripted_link({{"^C$^L", test_board(posted)}}, service);
    EXPECT_EQ(find_new_article(*link, 47, "rpt", "Food 12/14 超貼結果", milliseconds(200)), posted);
  }

  std::vector<std::string> menu = {"【主功能表】                     批踢踢實業坊"};
  menu.resize(23);
  menu.push_back("[12/14 星期一 12:00] [ 雨天 ]  線上 2 人, 我是 rpt        [呼叫器]打開");
  std::vector<std::string> refused(22);
  refused.push_back("未達看板發文限制: 註冊時間限制");
  refused.push_back("                        請按任意鍵繼續");
  scripted_service* service = nullptr;
  auto link = scripted_link({{"^C\x1b[D^L", menu},
                             {"^CsTest\r^L", test_board(false)},
                             {"^C$^L", test_board(false)},
                             {"^C\x10^L", refused}},
                            service);
  post_attempt attempt;
  EXPECT_THROW(post_article(*link, "Test", "rpt", "Food 12/14 超貼結果", "內容", milliseconds(200), attempt),
               bbs_error);
  EXPECT_EQ(service->steps_left(), 0u);
  EXPECT_EQ(attempt.newest_before, 47);
  EXPECT_FALSE(attempt.save_sent);
}

// Sent ahead, the way to the title prompt counts only if it went the way
// expected: a welcome note on entering the board takes a key meant for the
// list, so the page shown after it cannot be trusted to be the newest. The
// row stops there, and the board is entered again one request at a time; the
// newest entry before the post comes from its newest page (47), never from
// the page the row met.
TEST(Editor, ARowSentAheadThatMeetsAWelcomeNoteIsWalkedAgainOneRequestAtATime) {
  using std::chrono::milliseconds;
  std::vector<std::string> menu = {"【主功能表】                     批踢踢實業坊"};
  menu.resize(23);
  menu.push_back("[12/14 星期一 12:00] [ 雨天 ]  線上 2 人, 我是 rpt        [呼叫器]打開");
  std::vector<std::string> note = {"《Test》板的進板畫面"};
  note.resize(23);
  note.push_back("                        請按任意鍵繼續");
  std::vector<std::string> older_page = test_board(false);
  for (int row = 3; row < 23; ++row) older_page[row].clear();
  older_page[3] = ">      1    12/14 alice        □ 第 1 篇";
  std::vector<std::string> category = {"發表文章於【 Test 】 測試板"};
  category.resize(21);
  category.push_back("種類：1.問題 2.建議 3.討論 4.心得 5.閒聊 6.請益 7.情報 8.公告 ");
  category.resize(24);
  std::vector<std::string> title_prompt = category;
  title_prompt[22] = "標題：";
  std::vector<std::string> refused(22);
  refused.push_back("未達看板發文限制: 註冊時間限制");
  refused.push_back("                        請按任意鍵繼續");
  scripted_service* service = nullptr;
  auto link = scripted_link({{"^C\x1b[D^L", menu},
                             {"^CsTest\r^L", note},
                             {"^C$^L", older_page},
                             {"^C\x10^L", category},
                             {"\r^L", title_prompt},
                             // Ctrl-C ends the title prompt empty, then back to the menu.
                             {"^C\x1b[D^L", menu},
                             {"^CsTest\r^L", test_board(false)},
                             {"^C$^L", test_board(false)},
                             {"^C\x10^L", refused}},
                            service);
  post_attempt attempt;
  EXPECT_THROW(post_article(*link, "Test", "rpt", "Food 12/14 超貼結果", "內容", milliseconds(200), attempt, 4),
               bbs_error);
  EXPECT_EQ(service->steps_left(), 0u);
  EXPECT_EQ(attempt.newest_before, 47);
  EXPECT_FALSE(attempt.save_sent);
}

// A message that lands in the editor takes no key but covers its status
// line: End, which does nothing where the cursor stands, has it drawn again.
// Then PTT's filter takes the text for an advertisement: the article is not
// posted, and PTT waits for a key it names. The post fails saying so.
TEST(Editor, AMessageInTheEditorAndAPostThatPttsFilterSendsBack) {
  using std::chrono::milliseconds;
  auto rows = [](std::vector<std::pair<int, std::string>> at) {
    std::vector<std::string> lines(24);
    for (auto& [row, text] : at) lines[static_cast<std::size_t>(row)] = text;
    return lines;
  };
  auto editor = [&](int line) {
    return rows({{23, " 編輯文章  (^Z/F1)說明 (^P/^G)插入符號/範本 (^X/^Q)離開  ║插入│aipr║  " + std::to_string(line) +
                          ":  1"}});
  };
  std::vector<std::string> menu = rows({{0, "【主功能表】                     批踢踢實業坊"},
                                        {23, "[12/14 星期一 12:00] 線上 2 人, 我是 rpt"}});
  scripted_service* service = nullptr;
  auto link = scripted_link(
      {{"^C\x1b[D^L", menu},
       {"^CsTest\r^L", test_board(false)},
       {"^C$^L", test_board(false)},
       {"^C\x10^L", rows({{19, "發表文章於【 Test 】 測試板 看板"},
                          {21, "種類：1.問題 2.建議 3.討論 4.心得 5.閒聊 6.請益 7.情報 8.公告 (1-8或不選)"}})},
       {"\r^L", rows({{22, "標題："}})},
       {"Food 12/14 超貼結果\r^L", editor(1)},
       {"內容\r^L", rows({{23, "★friend 吃飯了嗎?"}})},
       {"\x1b[4~^L", editor(2)},
       {"\x18^L", rows({{0, "【 檔案處理 】"}, {1, "[S]發文 (T)改標題 (A)放棄 (E)繼續 (R/W/D)讀寫刪暫存檔"},
                       {2, "確定要儲存檔案嗎？ "}})},
       {"s\r", rows({{1, " 廣告及違法發言偵測   疑似不當內容"}, {3, "請注意: 你的訊息已被判定為可能有廣告或其它違法內容。"},
                      {23, "為確定你有看到上面訊息，請按<k>繼續，其它鍵不起作用"}})},
       {"k", test_board(false)}},
      service);
  post_attempt attempt;
  try {
    post_article(*link, "Test", "rpt", "Food 12/14 超貼結果", "內容", milliseconds(200), attempt);
    ADD_FAILURE() << "the post went through";
  } catch (const bbs_error& failure) {
    EXPECT_NE(std::string(failure.what()).find("疑似廣告"), std::string::npos) << failure.what();
  }
  EXPECT_EQ(service->steps_left(), 0u);
}

}  // namespace
