#include "client/ptt/ptt_session.h"

#include "client/errors.h"
#include "client/interrupt.h"
#include "client/ptt/deleted_entries.h"
#include "client/ptt/editor.h"
#include "client/ptt/list_screen.h"
#include "client/ptt/login.h"
#include "client/ptt/navigation.h"

namespace {

using std::chrono::milliseconds;

post_record record_from_list(const list_entry& entry) {
  post_record record;
  record.author = entry.author;
  auto tagged = split_board_tag(entry.title);
  record.title = title_with_mark(entry, tagged ? tagged->title : entry.title);
  record.list_date = entry.date;
  return record;
}

bool keyword_search(data_type::post_search_type type) { return type == data_type::post_search_type::KEYWORD; }

// The service refused the login on a new connection.
class login_refused : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

}  // namespace

ptt_session::ptt_session(ptt_session_options options) : options_(std::move(options)) {}

ptt_session::~ptt_session() = default;

bbs_link& ptt_session::link() {
  if (!link_) throw bbs_error("尚未登入 PTT");
  return *link_;
}

void ptt_session::drop_link() {
  if (link_) past_round_trips_ += link_->round_trips();
  link_.reset();
  logged_in_ = false;
  search_.open = false;
}

void ptt_session::login(std::string_view account_id, std::string_view password) {
  drop_link();
  in_session_ = false;
  account_ = std::string(account_id);
  password_ = secret_text(password);
  try {
    link_ = std::make_unique<bbs_link>(options_.connect(), text_encoding::big5);
  } catch (const bbs_error& failure) {
    throw bbs_error("無法連線到 PTT (" + options_.service_name + "): " + failure.what() +
                    "。要離線試用本工具，請執行 quorrel-offline。");
  }
  try {
    with_reconnects("登入", [&] {
      if (logged_in_) return;
      log_in(*link_, account_, password_.view(), options_.wait);
      logged_in_ = true;
    });
    in_session_ = true;
  } catch (const interrupted&) {
    drop_link();
    throw;
  } catch (const bbs_error& failure) {
    std::string quote = link_ ? quote_screen(link_->view()) : std::string();
    drop_link();
    std::string message = failure.what();
    if (!quote.empty() && message.find("PTT 的畫面") == std::string::npos) message += "；PTT 的畫面: " + quote;
    throw bbs_error(message);
  }
}

bool ptt_session::reconnect(int attempt, std::string& failure) {
  drop_link();
  const milliseconds pause = options_.first_pause * (1 << std::min(attempt - 1, 16));
  log("連線中斷，" + std::to_string((pause.count() + 500) / 1000) + " 秒後重新連線 (第 " + std::to_string(attempt) +
      " 次)…");
  pause_for(pause);
  ++reconnects_;
  try {
    link_ = std::make_unique<bbs_link>(options_.connect(), text_encoding::big5);
  } catch (const bbs_error& why) {  // no connection yet: the network may come back
    failure = why.what();
    return false;
  }
  try {
    log_in(*link_, account_, password_.view(), options_.wait);
  } catch (const link_lost& why) {
    failure = why.what();
    drop_link();
    return false;
  } catch (const interrupted&) {
    throw;
  } catch (const bbs_error& why) {
    // The service answered, and refused: another try would only try the
    // password once more.
    drop_link();
    throw login_refused(why.what());
  }
  logged_in_ = true;
  return true;
}

void ptt_session::with_reconnects(std::string_view doing, const std::function<void()>& step,
                                  const step_progress& progress) {
  // Before a login went through, or after logout, there is no session to go
  // back to: logging in again would only try the password once more.
  if (!link_ && !in_session_) throw bbs_error("尚未登入 PTT");
  std::string failure;
  std::int64_t got_to = progress.count ? progress.count() : 0;
  // The failure of the run: what happened, what was under way and how far it got, and why.
  auto failed = [&](std::string_view what_happened, std::string_view why) {
    drop_link();
    std::string message(what_happened);
    message.append(doing);
    if (progress.text) message.append("；").append(progress.text());
    return bbs_error(message.append("。最後的錯誤: ").append(why));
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
        return;
      } catch (const link_lost& lost) {
        failure = lost.what();
        if (link_) failure += "；PTT 的畫面: " + quote_screen(link_->view());
        if (progress.count && progress.count() > got_to) {
          got_to = progress.count();
          attempt = 0;  // a new drop: its first try comes next
        }
      }
    }
    if (attempt >= options_.reconnects) {
      std::string what_happened = "連線中斷，";
      if (options_.reconnects > 0)
        what_happened.append("重新連線 ").append(std::to_string(options_.reconnects)).append(" 次仍");
      throw failed(what_happened.append("無法"), failure);
    }
  }
}

void ptt_session::log(std::string_view text) {
  if (options_.write_log) options_.write_log(text);
}

std::int64_t ptt_session::open_search(std::string_view board, std::string_view condition) {
  search_.open = false;
  bbs_link& l = link();
  go_to_main_menu(l, options_.wait);
  enter_board(l, board, options_.wait);
  board_list results = search_list(l, condition, false, options_.wait);
  std::int64_t newest = 0;
  if (results.searching) {
    const list_entry* last = results.at_cursor();
    if (!last) throw bbs_error("搜尋結果的列表上找不到游標");
    newest = last->number;
  }
  search_ = {std::string(board), std::string(condition), newest, true};
  return newest;
}

std::int64_t ptt_session::on_results(std::string_view board, std::string_view condition) {
  if (search_.open && search_.board == board && search_.condition == condition) {
    if (search_.newest == 0) return 0;
    auto list = read_board_list(link().view());
    if (list && list->searching) return search_.newest;
  }
  return open_search(board, condition);
}

std::int64_t ptt_session::get_newest_index(data_type::index_type, std::string_view board,
                                           data_type::post_search_type search_type,
                                           std::string_view search_condition) {
  if (!keyword_search(search_type)) return -1;
  try {
    std::int64_t newest = 0;
    with_reconnects("搜尋", [&] { newest = open_search(board, search_condition); });
    return newest;
  } catch (const interrupted&) {
    throw;
  } catch (const bbs_error& failure) {
    log(std::string("無法在 ") + std::string(board) + " 板搜尋 " + std::string(search_condition) + ": " +
        failure.what());
    return -1;
  }
}

std::optional<post_record> ptt_session::get_post(std::string_view board, std::int64_t post_index,
                                                 data_type::post_search_type search_type,
                                                 std::string_view search_condition, bool) {
  if (!keyword_search(search_type)) throw bbs_error("只支援標題關鍵字搜尋");
  std::optional<post_record> record;
  with_reconnects("讀取搜尋結果", [&] {
    std::int64_t newest = on_results(board, search_condition);
    if (post_index < 1 || post_index > newest) return;
    // A page of the list is read once: the entries around a probe are free.
    if (auto list = read_board_list(link().view()); list && list->searching)
      if (const list_entry* entry = list->find(post_index)) {
        record = record_from_list(*entry);
        return;
      }
    board_list list = jump_to(link(), post_index, options_.wait);
    record = record_from_list(*list.find(post_index));
  });
  return record;
}

crawl_result ptt_session::crawl_board(data_type::index_type, const post_handler_fn& handler, std::string_view board,
                                      std::int64_t start_index, std::int64_t end_index,
                                      data_type::post_search_type search_type, std::string_view search_condition,
                                      bool) {
  if (!keyword_search(search_type)) throw bbs_error("只支援標題關鍵字搜尋");
  crawl_result result;
  if (start_index > end_index) return result;
  std::int64_t newest = 0;
  with_reconnects("搜尋", [&] { newest = on_results(board, search_condition); });
  std::int64_t first = std::max<std::int64_t>(start_index, 1);
  std::int64_t last = std::min(end_index, newest);
  std::vector<scanned_entry> entries;
  if (first <= last) {
    struct end_progress {
      const scan_progress_fn& progress;
      ~end_progress() {
        if (progress) progress(0, 0);
      }
    } ends{options_.progress};
    // Entries read stay read: after a new connection the scan goes on at the
    // first one it lacks, so none is counted twice and none is skipped.
    with_reconnects(
        "讀取文章",
        [&] {
          on_results(board, search_condition);
          scan_articles(link(), first, last, options_.wait, options_.progress, entries);
        },
        {[&] { return static_cast<std::int64_t>(entries.size()); },
         [&] {
           return "已讀完第 " + std::to_string(first) + " 到第 " +
                  std::to_string(first + static_cast<std::int64_t>(entries.size()) - 1) + " 篇 (共 " +
                  std::to_string(last - first + 1) + " 篇中的 " + std::to_string(entries.size()) + " 篇)";
         }});
    bool any_gone = false;
    for (const auto& entry : entries) any_gone = any_gone || entry.content_gone;
    if (any_gone) {
      search_.open = false;  // the original boards are read next
      with_reconnects("查看被刪除的文章", [&] { resolve_deletions(link(), entries, options_.wait); });
    }
  }
  for (std::int64_t index = start_index; index <= end_index; ++index) {
    if (index >= first && index <= last) {
      const post_record& record = entries[static_cast<std::size_t>(index - first)].record;
      if (record.delete_status != data_type::post_delete_status::NOT_DELETED) ++result.deleted_count;
      handler(record);
    } else {
      handler(std::nullopt);
    }
  }
  return result;
}

void ptt_session::post(std::string_view board, std::string_view title, std::string_view content, int post_type,
                       int sign_file) {
  if (post_type != 1 || sign_file != 0)
    throw bbs_error("只能以不分類、不加簽名檔的方式發文 (post_type 1, sign_file 0)");
  search_.open = false;
  post_attempt attempt;
  with_reconnects("發文", [&] {
    search_.open = false;
    if (attempt.save_sent) {
      // The save key went out before the link was lost: the article may be on
      // the board. Posting again without looking could make two. The board is
      // entered afresh for each look: a list already shown does not show
      // entries added since, even at its end.
      auto on_the_board = [&] {
        go_to_main_menu(link(), options_.wait);
        enter_board(link(), board, options_.wait);
        return find_new_article(link(), *attempt.newest_before, account_, title, options_.wait);
      };
      if (on_the_board()) return;
      // The old connection's server side may still be saving it.
      pause_for(std::chrono::seconds(3));
      if (on_the_board()) return;
      log("發文沒有完成，重新發文");
      attempt.save_sent = false;
    }
    post_article(link(), board, account_, title, content, options_.wait, attempt);
  });
}

void ptt_session::logout() {
  password_.clear();
  in_session_ = false;
  if (!link_) return;  // a lost link that could not be made again: nothing to end
  if (!logged_in_) {
    // A new connection that Ctrl-C cut short before its login ended: there is
    // no session to leave, and its link may be as dead as the one before.
    drop_link();
    return;
  }
  search_.open = false;
  // Bounded: a few short waits, then the connection is closed whatever the screen.
  const milliseconds step = std::min<milliseconds>(options_.wait, std::chrono::seconds(5));
  try {
    go_to_main_menu(*link_, step);
    link_->request("g\r", [](const screen& s) { return s.find("您確定要離開").has_value(); }, step, "離站確認");
    link_->request("y\r", [](const screen& s) { return asks_for_any_key(s); }, step, "離站畫面");
    link_->send(" ");
    // The service closes the connection after the last key.
    link_->wait_for([](const screen&) { return false; }, step, "連線關閉", true);
  } catch (const interrupted&) {
    drop_link();
    throw;
  } catch (const wait_timeout&) {
    log("登出時 PTT 沒有照常回應，已直接關閉連線");
  } catch (const link_silent&) {
    log("登出時 PTT 沒有照常回應，已直接關閉連線");
  } catch (const bbs_error&) {
    // The service closed the connection: the normal end.
  }
  drop_link();
}
