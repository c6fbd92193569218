#include "client/ptt/logout.h"

#include <algorithm>

#include "client/errors.h"
#include "client/ptt/navigation.h"

std::string log_out(bbs_link& link, result_pages& results, std::chrono::milliseconds wait, int ahead) {
  using std::chrono::milliseconds;
  // Bounded: a few short waits, then the connection is closed whatever the screen.
  const milliseconds step = std::min<milliseconds>(wait, std::chrono::seconds(5));
  // PTT's goodbye tells how long the session stayed (or that the account is
  // not registered yet); the key it then waits for ends the connection.
  auto shows_goodbye = [](const screen& s) {
    return s.find("此次停留時間").has_value() || s.find("尚未完成註冊").has_value();
  };
  auto asks_to_leave = [](const screen& s) { return s.find("您確定要離開").has_value(); };
  auto any_key = [](const screen& s) { return asks_for_any_key(s); };
  bool goodbye = false;  // PTT showed its goodbye and was sent the key it waits for
  std::string failure;
  try {
    results.settle(link, wait);
    go_to_main_menu(link, step, ahead);
    if (ahead > 1) {
      // The question, the goodbye and its key together: where "g" led
      // elsewhere, the connection is closed after them whatever they met.
      link.send_ahead(from_list("g\r"));
      link.send_ahead("y\r");
      link.send(" ");
      if (link.next_frame(asks_to_leave, step, "離站確認")) link.next_frame(any_key, step, "離站畫面");
    } else {
      link.request(from_list("g\r"), asks_to_leave, step, "離站確認");
      link.request("y\r", any_key, step, "離站畫面");
    }
    goodbye = shows_goodbye(link.view());
    if (!goodbye) failure = "PTT 沒有顯示離站畫面，畫面停在 " + quote_screen(link.view());
    if (ahead <= 1) link.send(" ");
    // The service closes the connection after the last key.
    link.wait_for([](const screen&) { return false; }, step, "連線關閉", true);
  } catch (const interrupted&) {
    throw;
  } catch (const link_silent& silent) {
    failure = silent.what();
  } catch (const link_lost& lost) {
    // The service closed the connection: the normal end, after its goodbye
    // (which may have come with the close).
    goodbye = goodbye || shows_goodbye(link.view());
    if (goodbye) failure.clear();
    else if (failure.empty()) failure = std::string("連線在離站前就中斷了: ") + lost.what();
  } catch (const bbs_error& other) {
    failure = other.what();
  }
  return failure;
}
