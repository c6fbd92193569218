// Deletions of every form, made through the server's own menu: a moderator's
// with the reason the server offers, with reasons of the moderator's own (one
// that names nobody, one that reads as an article's title, two alike, one that
// is the server's words alone), a moderator's and an author's without a
// reason while another user sits in the board, the kit's plain forms, and a
// line the server removed (its deleter alone in the board), side by side. The
// whole tool runs over the day with a limit of 0, so that every record shows
// in the report, and is checked line for line against the scenario runner
// over the records the server's rules give.
#include <gtest/gtest.h>

#include "tests/live/live_test.h"
#include "tests/live/server_ui.h"
#include "tests/live/tool_run.h"
#include "tests/scenario/run_scenario.h"

namespace {

using status = data_type::post_delete_status;

constexpr std::string_view board = "Reasons";
constexpr std::string_view password = "Reasons1";
constexpr std::string_view moderator = "rsmod";

// How each article of the day ends.
enum class fate {
  stays,
  offered_reason,   // the moderator's R, the server's text kept: "(已被rsmod刪除) <author>"
  own_reason,       // the moderator's R, a text of the moderator's own
  by_moderator,     // the moderator's d and y, another user in the board: "(本文已被刪除) <author>"
  by_author,        // the author's d and y, another user in the board: "(本文已被刪除) [author]"
  kit_author,       // the kit's deletion by the author
  kit_moderator,    // the kit's deletion by a moderator
  removed,          // the kit's, its deleter alone in the board: the line is gone
};

struct planned {
  article written;
  fate how = fate::stays;
  std::string reason;  // for own_reason
  status expected = status::NOT_DELETED;
};

std::vector<planned> plan() {
  const std::string b(board);
  auto at = [&](int days_ago, std::string time, std::string author, std::string title) {
    return article{b, days_ago, std::move(time), std::move(author), "暱稱", "", std::move(title), "", "內文"};
  };
  std::vector<planned> p = {
      {at(2, "20:00:00", "rsamy", "[閒聊] 前天"), fate::stays, "", status::NOT_DELETED},
      {at(1, "08:00:00", "rsamy", "[閒聊] 早安"), fate::stays, "", status::NOT_DELETED},
      {at(1, "09:00:00", "rsben", "[食記] 早餐"), fate::offered_reason, "", status::MODERATOR},
      {at(1, "09:10:00", "rsegg", "[閒聊] 刪了就不見"), fate::removed, "", status::UNKNOWN},
      {at(1, "09:30:00", "rsamy", "[問題] 午餐吃什麼"), fate::kit_author, "", status::AUTHOR},
      {at(1, "09:45:00", "rsivy", "[閒聊] 早午餐"), fate::stays, "", status::NOT_DELETED},
      {at(1, "10:00:00", "rscat", "[食記] 午餐"), fate::own_reason, "廣告", status::MODERATOR},
      {at(1, "10:30:00", "rsben", "[閒聊] 下午茶"), fate::kit_moderator, "", status::MODERATOR},
      {at(1, "11:00:00", "rsdan", "[心得] 一本書"), fate::stays, "", status::NOT_DELETED},
      {at(1, "12:00:00", "rscat", "[食記] 晚餐"), fate::own_reason, "重複張貼", status::MODERATOR},
      {at(1, "13:00:00", "rsdan", "[食記] 宵夜"), fate::own_reason, "[心得] 一本書", status::MODERATOR},
      {at(1, "14:00:00", "rsfay", "[問題] 哪裡好吃"), fate::stays, "", status::NOT_DELETED},
      {at(1, "15:00:00", "rscat", "[閒聊] 又一篇"), fate::own_reason, "重複張貼", status::MODERATOR},
      {at(1, "16:00:00", "rsamy", "Re: [問題] 哪裡好吃"), fate::stays, "", status::NOT_DELETED},
      {at(1, "17:00:00", "rsben", "[閒聊] 傍晚"), fate::by_moderator, "", status::MODERATOR},
      {at(1, "18:00:00", "rsgus", "[閒聊] 無主"), fate::own_reason, "(本文已被刪除)", status::UNKNOWN},
      {at(1, "19:00:00", "rshal", "[閒聊] 自刪"), fate::by_author, "", status::AUTHOR},
      {at(0, "00:10:00", "rsfay", "[閒聊] 今天"), fate::stays, "", status::NOT_DELETED},
  };
  for (std::size_t i = 0; i < p.size(); ++i) p[i].written.ip = "10.1.0." + std::to_string(i + 1);
  for (planned& each : p) {
    if (each.how == fate::kit_author) each.written.deleted = "author";
    if (each.how == fate::kit_moderator) each.written.deleted = "moderator";
  }
  return p;
}

std::vector<article> articles() {
  std::vector<article> out;
  for (const planned& each : plan()) out.push_back(each.written);
  return out;
}

// Through the server's menu, as the moderator, the author, and a user who
// sits in the board meanwhile; the line removed, through the kit.
void delete_them(const live_peer& peer, const std::vector<stored_article>& stored) {
  const std::vector<planned> p = plan();
  server_ui sitter(peer.utf8_port, "rssit", password);
  sitter.to_article(board, stored[1].aid);
  server_ui mod(peer.utf8_port, moderator, password);
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i].how == fate::offered_reason || p[i].how == fate::own_reason) {
      mod.to_article(board, stored[i].aid);
      mod.delete_with_reason(p[i].reason);
    } else if (p[i].how == fate::by_moderator) {
      mod.to_article(board, stored[i].aid);
      mod.wait_for_readers(2);
      mod.delete_article();
    } else if (p[i].how == fate::by_author) {
      server_ui author(peer.utf8_port, p[i].written.author, password);
      author.to_article(board, stored[i].aid);
      author.wait_for_readers(2);
      author.delete_article();
    } else if (p[i].how == fate::removed) {
      peer.delete_post(board, stored[i].file, "author", true);
    }
  }
}

// The search's results, index 1 first, as the server's rules make them: a
// deleted article is its ALLPOST copy's author and title with the status its
// board's line says.
std::vector<std::optional<post_record>> records() {
  std::vector<std::optional<post_record>> out;
  for (const planned& each : plan()) {
    const article& a = each.written;
    post_record r;
    r.list_date = list_date_of(a);
    r.title = a.title.starts_with("Re: ") ? "R: " + a.title.substr(4) : a.title;
    r.delete_status = each.expected;
    if (each.how == fate::stays) {
      r.author = a.author + " (" + a.nick + ")";
      r.ip = a.ip;
    } else {
      r.author = a.author;
    }
    out.push_back(r);
  }
  return out;
}

class deletions_live : public live_test {
 protected:
  deletions_live()
      : live_test({std::string(board), std::string(moderator), {"rsrun", std::string(moderator), "rssit", "rshal"},
                   std::string(password), "刪文者", articles(), delete_them}) {}
};

TEST_F(deletions_live, every_form_of_deletion_gets_its_own_status_and_no_neighbours) {
  // The board's lines as the server left them: every form side by side, and
  // the removed one gone.
  std::vector<std::string> deleted;
  for (const listed_article& entry : peer().index_of(board))
    if (entry.owner == "-") deleted.push_back(entry.title);
  EXPECT_EQ(deleted, (std::vector<std::string>{"(已被rsmod刪除) <rsben>", "(本文已被刪除) [rsamy]", "廣告",
                                               "(本文已被刪除) <rsben>", "重複張貼", "[心得] 一本書", "重複張貼",
                                               "(本文已被刪除) <rsben>", "(本文已被刪除)", "(本文已被刪除) [rshal]"}));
  EXPECT_EQ(peer().index_of(board).size(), plan().size() - 1);

  const whole_run run = run_tool({std::string(board), "0", "rsrun", std::string(password), ""},
                                 [&] { return telnet_session(peer().big5_port); });
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_EQ(run.err, "");
  // Every record is in the report: the limit is 0. The deleted ones by their
  // marks, the one whose line is gone and the one whose line names nobody
  // under their own titles.
  for (std::string_view shown : {"rsben □ (本文已被刪除) <rsben>", "rsamy □ (本文已被刪除) [rsamy]",
                                 "rshal □ (本文已被刪除) [rshal]", "rscat □ (本文已被刪除) <rscat>",
                                 "rsegg □ [閒聊] 刪了就不見", "rsgus □ [閒聊] 無主"})
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
  scenario_outcome offline = run_offline(run, "the records of " + std::string(board), records());
  EXPECT_EQ(offline.exit_status, run.status);
  if (auto difference = stdout_difference(offline.out, run.out)) ADD_FAILURE() << *difference;
  EXPECT_EQ(log_, offline.session.log);
}

}  // namespace
