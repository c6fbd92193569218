// Entering a board over a scripted service: what its welcome note and its
// title line can be; the key that leaves each screen on the way back.
#include "client/ptt/navigation.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/client/ptt/screen_text.h"
#include "tests/client/ptt/scripted_service.h"

namespace {

using std::chrono::milliseconds;

std::vector<std::string> rows(std::vector<std::pair<int, std::string>> at) {
  std::vector<std::string> lines(24);
  for (auto& [row, text] : at) lines[static_cast<std::size_t>(row)] = text;
  return lines;
}

std::vector<std::string> food_list(const std::string& title_line) {
  return rows({{0, title_line},
               {2, "   編號    日 期 作  者       文  章  標  題                           人氣:1"},
               {3, ">     1    12/14 alice        □ [食記] 牛肉麵"},
               {23, " 文章選讀  (y)回應(X)推文(^X)轉錄 (=[]<>)相關主題(/?a)找標題/作者 (b)進板畫面"}});
}

// An animated welcome note plays until q; then it waits for a key like any.
TEST(Navigation, EntersABoardPastAnAnimatedWelcomeNote) {
  scripted_service* service = nullptr;
  auto link = scripted_link(
      {{"^CsFood\r^L", rows({{5, "歡迎光臨美食板"}, {23, " >>> 動畫播放中... 可按 q, Ctrl-C 或其它任意鍵停止"}})},
       {"q^L", rows({{5, "歡迎光臨美食板"}, {23, "                        請按任意鍵繼續"}})},
       {" ^L", food_list("【板主:chef】                   美食板                            看板《Food》")}},
      service);
  board_list list = enter_board(*link, "Food", milliseconds(200));
  EXPECT_EQ(service->steps_left(), 0u);
  EXPECT_EQ(list.board, "Food");
}

// A short name beside a long list of moderators leaves the title line no room
// for the board's name: the board's information screen gives it.
TEST(Navigation, ConfirmsABoardWhoseTitleLineHasNoRoomForItsName) {
  const auto no_room = food_list("【板主:chef/cook/baker/butcher/grocer/..】美食板的標題很長很長很長");
  scripted_service* service = nullptr;
  auto link = scripted_link({{"^CsFood\r^L", no_room},
                             {"^Ci^L", rows({{3, " 《Food》看板設定"}, {5, " b - 中文敘述: 美食 ◎美食板"},
                                            {23, "                        請按任意鍵繼續"}})},
                             {" ^L", no_room}},
                            service);
  board_list list = enter_board(*link, "Food", milliseconds(200));
  EXPECT_EQ(service->steps_left(), 0u);
  EXPECT_EQ(list.board, "Food");
}

// The way back to the main menu and the scan's way back to its results
// leave each screen by its own key. Keys to a list or the reader start with
// Ctrl-C, which a message would take; an answer to a question does not, or
// the question would take the Ctrl-C as its answer.
TEST(Navigation, KnowsTheKeyThatLeavesEachScreen) {
  const struct {
    const char* name;
    std::vector<std::string> rows;
    std::optional<std::string> key;
  } cases[] = {
      {"a chat request, declined", rows({{0, "你想跟 bob (Bob) 聊天嗎？請選擇[N]: "}}), "\x03"},
      {"an animation's question", rows({{23, "這份文件是可播放的文字動畫，要開始播放嗎？ [Y/n]"}}), "n"},
      {"an animation playing", rows({{23, " >>> 動畫播放中... 可按 q, Ctrl-C 或其它任意鍵停止"}}), "q"},
      {"a notice", rows({{5, "歡迎光臨美食板"}, {23, "                        請按任意鍵繼續"}}), " "},
      {"a list", food_list("【板主:chef】                   美食板                            看板《Food》"), "\x03q"},
      {"the reader", rows({{0, " 作者  alice (Alice)"}, {23, "  瀏覽 第 1/1 頁 (100%)  目前顯示: 第 01~02 行  (h)說明"}}),
       "\x03q"},
      {"the editor's save menu, abandoned",
       rows({{0, "【 檔案處理 】"}, {1, "[S]發文 (T)改標題 (A)放棄 (E)繼續 (R/W/D)讀寫刪暫存檔"}}), "a\r"},
      {"the editor", rows({{23, " 編輯文章  (^Z/F1)說明 (^P/^G)插入符號/範本 (^X/^Q)離開  ║插入│aipr║  1:  1"}}), "\x18"},
      {"the main menu: none", rows({{0, "【主功能表】                     批踢踢實業坊"}, {23, " 12/14 星期一 12:00"}}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(key_to_leave(screen_of(c.rows)), c.key);
  }
}

}  // namespace
