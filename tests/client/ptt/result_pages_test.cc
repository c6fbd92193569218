// The day search's result pages sent ahead, over a scripted service: each
// answer comes off a page that came, judged whole with the cursor on the entry
// jumped to; a page that shows other entries than foreseen costs a jump of
// its own, never another entry's date.
#include "client/ptt/result_pages.h"

#include <gtest/gtest.h>

#include "tests/client/ptt/scripted_service.h"

namespace {

using std::chrono::milliseconds;
constexpr auto wait = milliseconds(200);

// The list date of entry n: 12/(n / 20 + 1), so that a date read off the
// wrong entry shows.
std::string day_of(std::int64_t n) {
  const std::string day = std::to_string(n / 20 + 1);
  return "12/" + std::string(day.size() < 2 ? "0" : "") + day;
}

// A page of ALLPOST's search results from `top`, the cursor on `cursor`.
std::vector<std::string> results_page(std::int64_t top, std::int64_t cursor, std::int64_t newest = 100) {
  std::vector<std::string> rows = {"【徵求中】                     跨板式LOCAL新文章                系列《ALLPOST》",
                                   "[←]離開 [→]閱讀",
                                   "   編號    日 期 作  者       文  章  標  題                           人氣:1"};
  for (std::int64_t n = top; n < top + 20 && n <= newest; ++n) {
    std::string number = std::to_string(n);
    number.insert(0, 7 - number.size(), ' ');
    if (n == cursor) number[0] = '>';
    rows.push_back(number + "    " + day_of(n) + " alice        □ [閒聊] 第 " + std::to_string(n) + " 篇 (Food)");
  }
  rows.resize(23);
  rows.push_back(" 文章選讀  (y)回應(X)推文(^X)轉錄 (=[]<>)相關主題(/?a)找標題/作者 (b)進板畫面");
  return rows;
}

TEST(ResultPages, AnswersFromPagesThatCameAndJumpsAloneWhereAPageShowedOthers) {
  scripted_service* service = nullptr;
  // The search's last page, as "$" left it; then a jump to 50 shows it 10
  // rows down, as foreseen, and a jump to 25 shows another page than the one
  // foreseen (15..34); 15, foreseen on it, is then read alone.
  auto link = scripted_link({{"^C050\r^L", results_page(40, 50)},
                             {"^C025\r^L", results_page(21, 25)},
                             {"^C015\r^L", results_page(5, 15)}},
                            service, results_page(81, 100));
  result_pages pages;
  pages.keep(*read_board_list(link->view()));
  pages.ask_ahead(*link, {50, 49, 25, 15, 90}, 100, 4);
  EXPECT_EQ(service->steps_left(), 1u) << "49, 15 and 90 are on pages read or asked for";
  for (std::int64_t n : {49, 15, 30, 90, 50}) {
    SCOPED_TRACE(n);
    const list_entry e = pages.entry(*link, n, 100, wait);
    EXPECT_EQ(e.number, n);
    EXPECT_EQ(e.title, "[閒聊] 第 " + std::to_string(n) + " 篇 (Food)");
    EXPECT_EQ(e.date, day_of(n));
  }
  EXPECT_EQ(service->steps_left(), 0u);
  EXPECT_EQ(link->in_flight(), 0);
}

}  // namespace
