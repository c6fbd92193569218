#include "app/quorrel.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "app/board_run.h"
#include "app/limit_reply.h"
#include "util/board_dates.h"
#include "util/interrupt.h"
#include "util/secret.h"

namespace {

// No usable reply at a prompt (end of input, or a reply too long): the run ends
// without a session.
class no_reply : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

no_reply ended_at(std::string_view prompt) {
  std::string message = "輸入已結束，沒有回答「";
  message.append(prompt).append("」");
  return no_reply(message);
}

no_reply too_long_at(std::string_view prompt, const reply_too_long& refusal) {
  std::string message = "「";
  message.append(prompt).append("」的").append(refusal.what()).append("，其後的輸入沒有讀取；請重新執行。");
  return no_reply(message);
}

// The console could not be read at all (a terminal gone: EIO).
no_reply unreadable_at(std::string_view prompt, const std::system_error& failure) {
  std::string message = "無法讀取輸入（";
  message.append(failure.code().message()).append("），沒有回答「").append(prompt).append("」");
  return no_reply(message);
}

std::string ask(console& user, std::string_view prompt) {
  user.write(prompt);
  std::optional<std::string> reply;
  try {
    reply = user.read_line();
  } catch (const reply_too_long& refusal) {
    throw too_long_at(prompt, refusal);
  } catch (const std::system_error& failure) {
    throw unreadable_at(prompt, failure);
  }
  if (!reply) throw ended_at(prompt);
  return std::move(*reply);
}

// The password is only ever held in a secret_text, wiped when it goes.
secret_text ask_password(console& user, std::string_view prompt) {
  user.write(prompt);
  std::optional<secret_text> reply;
  try {
    reply = user.read_password();
  } catch (const reply_too_long& refusal) {
    user.write("\n");
    throw too_long_at(prompt, refusal);
  } catch (const std::system_error& failure) {
    user.write("\n");
    throw unreadable_at(prompt, failure);
  }
  if (!reply) throw ended_at(prompt);
  user.write("\n");  // the Enter was not echoed
  return std::move(*reply);
}

// A failure's trace, for the user to read and pass on: what the run was doing,
// the failure, and where the session was (its step, the screen) when it knows.
std::string failure_trace(const detection& run, const std::exception& failure) {
  std::string trace = "執行中斷於「" + run.doing + "」: " + failure.what() + "\n";
  if (const auto* session_failure = dynamic_cast<const bbs_error*>(&failure);
      session_failure && !session_failure->where().empty())
    trace.append("  PTT 連線: ").append(session_failure->where()).append("\n");
  return trace.append("  版本: ").append(run.session.V()).append("\n");
}

// The only place where failures of a run are caught. Returns the exit status.
int protected_block(bbs_client& session, console& user, const local_clock& clock,
                    const run_settings& settings, const std::string& board, std::int64_t max_post) {
  detection run(session, user, clock, settings);
  run.doing = "偵測 " + board + " 板";
  try {
    run_board(run, board, max_post);

    run.doing = "產生報告";
    run.publish_report.append_footer(settings.source_code_address, settings.download_address);
    const std::string title = make_title(board, get_date(run.today, run.dayAgo));
    const std::string& content = run.publish_report.publish_content();
    user.write(title + "\n");
    user.write(content + "\n");

    if (run.publish) {
      run.doing = "在 " + settings.publish_board + " 板發文";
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
    user.write_error(failure_trace(run, failure));
    user.write(std::string(failure.what()) + "\n");
    return exit_failure;
  }
}

// `final_prompt` tells whether the run came as far as its final prompt.
int run_dialogue(console& user, const local_clock& clock, const session_factory& make_session,
                 const run_settings& settings, bool& final_prompt) {
  try {
    const std::string board = ask(user, "請輸入看板名稱: ");
    const std::string limit_reply = ask(user, "請輸入每天不得超過幾篇: ");
    const limit_reading max_post = parse_limit(limit_reply);
    if (!max_post.value) {
      user.write_error(limit_refusal(limit_reply, max_post.why_not));
      return exit_failure;
    }
    const std::string account = ask(user, "請輸入帳號: ");
    std::unique_ptr<bbs_client> session;
    {
      const secret_text password = ask_password(user, "請輸入密碼: ");
      try {
        session = make_session();
      } catch (const interrupted&) {
        throw;
      } catch (const std::exception& failure) {
        user.write_error(std::string("無法建立連線: ") + failure.what() + "\n");
        return exit_failure;
      }
      try {
        session->login(account, password.view());
      } catch (const interrupted&) {
        throw;
      } catch (const std::exception& failure) {
        user.write_error(std::string("登入失敗: ") + failure.what() + "\n");
        return exit_failure;
      }
    }

    const int status = protected_block(*session, user, clock, settings, board, *max_post.value);

    try {
      session->logout();
    } catch (const interrupted&) {
      throw;
    } catch (const std::exception& failure) {
      user.write_error(std::string("登出失敗: ") + failure.what() + "\n");
      return exit_failure;
    }
    final_prompt = true;
    ask(user, "按 Enter 結束");
    return status;
  } catch (const interrupted&) {
    user.write_error("\n已中斷\n");
    return exit_interrupted;
  } catch (const no_reply& failure) {
    user.write_error(std::string(failure.what()) + "\n");
    return exit_failure;
  }
}

}  // namespace

int run_quorrel(console& user, const local_clock& clock, const session_factory& make_session,
                const run_settings& settings) {
  bool final_prompt = false;
  int status = run_dialogue(user, clock, make_session, settings, final_prompt);
  // Output that never reached the user makes a failed run, though it went on to log out.
  if (std::optional<std::string> failure = user.write_failure()) {
    user.write_error(failure->append("\n"));
    if (status == EXIT_SUCCESS) status = exit_failure;
  }
  // What ended the run stays on the screen until the user has read it; Ctrl-C
  // asked for the end at once.
  if (!final_prompt && status != exit_interrupted) user.hold_window();
  return status;
}
