// The reconnect policy against a scripted connect: each connection is a
// service that logs in at once (ID, password, main menu), and the step under
// test tells when the link is lost.
#include "client/ptt/session_link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ptt/navigation.h"
#include "tests/client/ptt/scripted_service.h"

namespace {

using namespace std::chrono_literals;

// Shows the login prompt, then the password prompt after the ID, then the
// main menu after the password; takes any later keys without a word.
class logging_in_service final : public transport {
 public:
  logging_in_service() : pending_(drawn({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                                         "", "請輸入代號，或以 guest 參觀，或以 new 註冊: "})) {}
  void write(std::string_view keys) override {
    if (keys.find('\r') == std::string_view::npos || answered_ == 2) return;
    if (answered_++ == 0) {
      pending_ += drawn({"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
                         "請輸入您的密碼: "});
    } else {
      std::vector<std::string> menu(24);
      menu[0] = "【主功能表】                    批踢踢實業坊";
      menu[23] = "[12/15 星期二 10:00] 線上 1 人";
      pending_ += drawn(menu);
    }
  }
  std::optional<std::string> read(std::chrono::milliseconds) override {
    if (pending_.empty()) return std::nullopt;
    return std::exchange(pending_, std::string());
  }

 private:
  std::string pending_;
  int answered_ = 0;
};

struct connections {
  explicit connections(int working) : working(working) {}

  int made = 0;
  int working;  // how many connect at all; the rest fail
  std::vector<std::string> log;

  session_link_settings settings(int reconnects) {
    return {.connect = [this]() -> std::unique_ptr<transport> {
              if (made++ >= working) throw bbs_error("沒有網路");
              return std::make_unique<logging_in_service>();
            },
            .service_name = "ptt.example:23",
            .write_log = [this](std::string_view line) { log.emplace_back(line); },
            .wait = 1s,
            .shortest_quiet = 1s,
            .reconnects = reconnects,
            .first_pause = 1ms,
            .own_text_opening = {}};
  }
};

// A drop mid-step starts the step again, from its start, on a new link that
// went through a login of its own; the progress the step kept carries over.
TEST(SessionLink, ADropMidStepStartsTheStepAgainOnANewLink) {
  connections service(2);
  int drops = 0;
  session_link kept(service.settings(3), [&drops] { ++drops; });
  kept.start_session("modjoe", "Login123");
  ASSERT_EQ(drops, 1);  // the login starts from no link

  std::vector<int> ran_on;  // the connection each try of the step ran on
  bool done = false;
  kept.with_reconnects("讀取文章", [&] {
    ran_on.push_back(service.made);
    EXPECT_TRUE(kept.logged_in());
    EXPECT_TRUE(is_main_menu(kept.link().view()));
    if (ran_on.size() == 1) throw link_lost("連線被重設");
    done = true;
  });

  EXPECT_EQ(ran_on, (std::vector<int>{1, 2}));
  EXPECT_TRUE(done);
  EXPECT_EQ(service.made, 2);
  EXPECT_EQ(kept.reconnects(), 1);
  EXPECT_EQ(drops, 2);  // what the lost link showed was forgotten
  EXPECT_EQ(service.log, std::vector<std::string>{"連線中斷，0 秒後重新連線 (第 1 次)…"});
}

// A link that cannot be made again ends the step with one clear error: what
// happened, what was under way and how far it got, and the last reason; the
// trace learns the step without the password.
TEST(SessionLink, AFailedReconnectEndsWithTheClearError) {
  const struct {
    int reconnects;
    const char* message;
  } cases[] = {
      {2, "連線中斷，重新連線 2 次仍無法讀取文章；已讀完 4 篇。最後的錯誤: 沒有網路"},
      {0, "連線中斷，無法讀取文章；已讀完 4 篇。最後的錯誤: 連線被重設；PTT 的畫面: 「【主功能表】                    "
          "批踢踢實業坊」…「[12/15 星期二 10:00] 線上 1 人」"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reconnects);
    connections service(1);
    session_link kept(service.settings(c.reconnects), {});
    kept.start_session("modjoe", "Login123");
    int tries = 0;
    try {
      kept.with_reconnects(
          "讀取文章",
          [&] {
            ++tries;
            throw link_lost("連線被重設");
          },
          {[] { return std::int64_t{4}; }, [] { return std::string("已讀完 4 篇"); }});
      ADD_FAILURE() << "the step went through";
    } catch (const link_not_restored& failure) {
      EXPECT_EQ(std::string(failure.what()), c.message);
      EXPECT_EQ(failure.where().rfind("讀取文章；已讀完 4 篇；", 0), 0u) << failure.where();
      EXPECT_EQ(failure.where().find("Login123"), std::string::npos);
    }
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(service.made, 1 + c.reconnects);
    EXPECT_EQ(kept.current(), nullptr);
  }
}

}  // namespace
