#include "app/quorrel.h"

#include <cxxabi.h>
#include <string.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>

#include "app/board_run.h"
#include "app/limit_reply.h"
#include "client/interrupt.h"
#include "util/board_dates.h"

namespace {

// End of input at a prompt: the user left, so the run ends without a session.
class input_ended : public std::runtime_error {
 public:
  explicit input_ended(std::string_view prompt)
      : std::runtime_error("輸入已結束，沒有回答「" + std::string(prompt) + "」") {}
};

std::string ask(console& user, std::string_view prompt) {
  user.write(prompt);
  std::optional<std::string> reply = user.read_line();
  if (!reply) throw input_ended(prompt);
  return *reply;
}

// Asks for the password and holds it only as long as needed, wiping it from
// memory after.
class password_text {
 public:
  password_text(console& user, std::string_view prompt) {
    user.write(prompt);
    std::optional<std::string> reply = user.read_password();
    if (!reply) throw input_ended(prompt);
    text_.swap(*reply);
    user.write("\n");  // the Enter was not echoed
  }
  ~password_text() { explicit_bzero(text_.data(), text_.size()); }
  password_text(const password_text&) = delete;
  password_text& operator=(const password_text&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

std::string type_name(const std::exception& failure) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(failure).name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : typeid(failure).name();
  std::free(demangled);
  return name;
}

// The only place where failures of a run are caught. Returns the exit status.
int protected_block(bbs_client& session, console& user, const local_clock& clock,
                    const run_settings& settings, const std::string& board, std::int64_t max_post) {
  detection run(session, user, clock, settings);
  std::string step = "偵測 " + board + " 板";
  try {
    run_board(run, board, max_post);

    step = "產生報告";
    run.publish_report.append_footer(settings.source_code_address, settings.download_address);
    const std::string title = make_title(board, get_date(run.today, run.dayAgo));
    const std::string& content = run.publish_report.publish_content();
    user.write(title + "\n");
    user.write(content + "\n");

    if (run.publish) {
      step = "在 " + settings.publish_board + " 板發文";
      throw_if_interrupted();  // a Ctrl-C during the report means: do not post it
      session.post(settings.publish_board, title, content, 1, 0);
      session.log("在 " + settings.publish_board + " 板發文成功");
    } else {
      session.log("取消備份");
    }
    return EXIT_SUCCESS;
  } catch (const interrupted&) {
    return exit_interrupted;
  } catch (const std::exception& failure) {
    user.write_error("執行中斷於「" + step + "」: " + type_name(failure) + ": " + failure.what() +
                     "\n");
    user.write(std::string(failure.what()) + "\n");
    return exit_failure;
  }
}

}  // namespace

int run_quorrel(console& user, const local_clock& clock, const session_factory& make_session,
                const run_settings& settings) {
  try {
    const std::string board = ask(user, "請輸入看板名稱: ");
    const std::string limit_reply = ask(user, "請輸入每天不得超過幾篇: ");
    const std::optional<std::int64_t> max_post = parse_limit(limit_reply);
    if (!max_post) {
      user.write_error("每天篇數必須是整數（例如 3），收到的是「" + limit_reply + "」；請重新執行。\n");
      return exit_failure;
    }
    const std::string account = ask(user, "請輸入帳號: ");
    std::unique_ptr<bbs_client> session;
    {
      const password_text password(user, "請輸入密碼: ");
      try {
        session = make_session();
      } catch (const interrupted&) {
        throw;
      } catch (const std::exception& failure) {
        user.write_error(std::string("無法建立連線: ") + failure.what() + "\n");
        return exit_failure;
      }
      try {
        session->login(account, password.text());
      } catch (const interrupted&) {
        throw;
      } catch (const std::exception& failure) {
        user.write_error(std::string("登入失敗: ") + failure.what() + "\n");
        return exit_failure;
      }
    }

    const int status = protected_block(*session, user, clock, settings, board, *max_post);

    try {
      session->logout();
    } catch (const interrupted&) {
      throw;
    } catch (const std::exception& failure) {
      user.write_error(std::string("登出失敗: ") + failure.what() + "\n");
      return exit_failure;
    }
    ask(user, "按 Enter 結束");
    return status;
  } catch (const interrupted&) {
    user.write_error("\n已中斷\n");
    return exit_interrupted;
  } catch (const input_ended& failure) {
    user.write_error(std::string(failure.what()) + "\n");
    return exit_failure;
  }
}
