#include "client/ptt/session_link.h"

#include <algorithm>
#include <utility>

#include "client/errors.h"
#include "client/ptt/login.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"
#include "util/interrupt.h"

using std::chrono::milliseconds;

session_link::session_link(session_link_settings settings, std::function<void()> on_drop)
    : settings_(std::move(settings)), on_drop_(std::move(on_drop)), times_(settings_.wait, settings_.shortest_quiet) {}

session_link::~session_link() = default;

bbs_link& session_link::link() {
  if (!link_) throw bbs_error("尚未登入 PTT");
  return *link_;
}

answer_times& session_link::times() { return link_ ? link_->times() : times_; }

void session_link::log(std::string_view text) const {
  if (settings_.write_log) settings_.write_log(text);
}

std::unique_ptr<bbs_link> session_link::new_link() {
  return std::make_unique<bbs_link>(settings_.connect(), text_encoding::big5, times_);
}

void session_link::drop() {
  if (link_) {
    past_round_trips_ += link_->round_trips();
    past_quiet_waits_ += link_->quiet_waits();
    times_ = link_->times();
  }
  link_.reset();
  logged_in_ = false;
  if (on_drop_) on_drop_();
}

void session_link::end_session() {
  password_.clear();
  in_session_ = false;
}

void session_link::start_session(std::string_view account_id, std::string_view password) {
  drop();
  in_session_ = false;
  account_ = std::string(login_id(account_id));
  if (auto why = unusable_id(account_)) throw bbs_error(*why);
  password_ = secret_text(password);
  try {
    link_ = new_link();
  } catch (const bbs_error& failure) {
    throw bbs_error("無法連線到 PTT (" + settings_.service_name + "): " + failure.what() +
                    "。要離線試用本工具，請執行 quorrel-offline。");
  }
  try {
    with_reconnects("登入", [&] {
      if (logged_in_) return;
      log_in_on_link();
      logged_in_ = true;
    });
    in_session_ = true;
  } catch (const interrupted&) {
    drop();
    throw;
  } catch (const service_unanswered& silent) {
    // Not a drop: a service that never answered was never a session, and
    // new connections would only wait as long again.
    drop();
    std::string message = silent.what();
    throw bbs_error(message.append("；請確認網路連線正常，或 PTT (")
                        .append(settings_.service_name)
                        .append(") 是否正在維護，稍後再試"));
  } catch (const bbs_error& failure) {
    std::string quote = link_ ? quote_screen(link_->view()) : std::string();
    drop();
    std::string message = failure.what();
    if (!quote.empty() && message.find("PTT 的畫面") == std::string::npos) message += "；PTT 的畫面: " + quote;
    throw bbs_error(message);
  }
}

bool session_link::reconnect(int attempt, std::string& failure) {
  drop();
  const milliseconds pause = settings_.first_pause * (1 << std::min(attempt - 1, 16));
  log("連線中斷，" + std::to_string((pause.count() + 500) / 1000) + " 秒後重新連線 (第 " + std::to_string(attempt) +
      " 次)…");
  pause_for(pause);
  ++reconnects_;
  try {
    link_ = new_link();
  } catch (const bbs_error& why) {  // no connection yet: the network may come back
    failure = why.what();
    return false;
  }
  try {
    log_in_on_link();
  } catch (const login_refused&) {
    // The service answered, and refused: another try would only try the
    // password once more.
    drop();
    throw;
  } catch (const interrupted&) {
    throw;
  } catch (const bbs_error& why) {
    // A drop, or a login the link let down: not the service's answer.
    failure = why.what();
    if (dynamic_cast<const link_silent*>(&why)) times().gave_up_on_silence();
    drop();
    return false;
  }
  logged_in_ = true;
  return true;
}

void session_link::log_in_on_link() {
  log_in(*link_, account_, password_.view(), settings_.wait,
         [this](const std::vector<std::string>& shown) { return own_draft(shown); });
}

bool session_link::own_draft(const std::vector<std::string>& shown) const {
  if (!typing_.empty() && draft_shows_text(shown, typing_)) return true;
  const std::vector<std::string>& opening = settings_.own_text_opening;
  return !opening.empty() && shown.size() >= opening.size() &&
         std::equal(opening.begin(), opening.end(), shown.begin());
}

std::string session_link::where_now(std::string_view doing, const step_progress& progress) const {
  std::string where(doing);
  if (progress.text) where.append("；").append(progress.text());
  where.append(link_ ? "；PTT 的畫面: " + quote_screen(link_->view()) : std::string("；沒有連線"));
  if (reconnects_ > 0) where.append("；重新連線過 ").append(std::to_string(reconnects_)).append(" 次");
  return where;
}

void session_link::with_reconnects(std::string_view doing, const std::function<void()>& step,
                                   const step_progress& progress) {
  // Before a login went through, or after logout, there is no session to go
  // back to: logging in again would only try the password once more.
  if (!link_ && !in_session_) throw bbs_error("尚未登入 PTT");
  std::string failure;
  std::int64_t got_to = progress.count ? progress.count() : 0;
  // The failure of the run: what happened, what was under way and how far it got, and why.
  auto failed = [&](std::string_view what_happened, std::string_view why) {
    std::string message(what_happened);
    message.append(doing);
    if (progress.text) message.append("；").append(progress.text());
    std::string where = where_now(doing, progress);
    drop();
    link_not_restored lost(message.append("。最後的錯誤: ").append(why));
    lost.set_where(std::move(where));
    return lost;
  };
  for (int attempt = 0;; ++attempt) {
    bool connected = attempt == 0;
    if (!connected) {
      try {
        connected = reconnect(attempt, failure);
      } catch (const login_refused& refused) {
        throw failed("連線中斷後 PTT 不接受重新登入，無法", refused.what());
      }
    }
    if (connected) {
      try {
        if (!link_) throw link_lost("連線已中斷");
        step();
        times().went_on();
        return;
      } catch (const link_lost& lost) {
        failure = lost.what();
        if (link_) failure += "；PTT 的畫面: " + quote_screen(link_->view());
        if (progress.count && progress.count() > got_to) {
          got_to = progress.count();
          attempt = 0;  // a new drop: its first try comes next
          times().went_on();
        }
        // Given up for its silence, the link may have had a busy service
        // behind it: the next one is given more time.
        if (dynamic_cast<const link_silent*>(&lost)) times().gave_up_on_silence();
      } catch (bbs_error& failure) {
        // The step's own failure: its words stand; the trace learns where it was.
        if (failure.where().empty()) failure.set_where(where_now(doing, progress));
        throw;
      }
    }
    if (attempt >= settings_.reconnects) {
      std::string what_happened = "連線中斷，";
      if (settings_.reconnects > 0)
        what_happened.append("重新連線 ").append(std::to_string(settings_.reconnects)).append(" 次仍");
      throw failed(what_happened.append("無法"), failure);
    }
  }
}

std::function<void()> session_link::again_when_interrupted(std::function<void()> step,
                                                            std::function<void()> on_interruption) {
  return [step = std::move(step), on_interruption = std::move(on_interruption)] {
    constexpr int tries = 5;
    for (int attempt = 1;; ++attempt) {
      try {
        step();
        return;
      } catch (const interrupted_by_user& interruption) {
        if (attempt == tries)
          throw bbs_error(std::string(interruption.what()) + "；重試 " + std::to_string(tries) +
                          " 次都是如此。若是其他使用者的訊息或聊天邀請一再打斷，請先在 PTT 把呼叫器關閉再執行");
        if (on_interruption) on_interruption();
      }
    }
  };
}
