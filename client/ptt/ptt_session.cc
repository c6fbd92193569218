#include "client/ptt/ptt_session.h"

#include <algorithm>
#include <utility>

#include "client/errors.h"
#include "client/interrupt.h"
#include "client/ptt/deleted_entries.h"
#include "client/ptt/editor.h"
#include "client/ptt/list_screen.h"
#include "client/ptt/login.h"
#include "client/ptt/navigation.h"
#include "client/ptt/session_events.h"
#include "util/trim.h"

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

// The board a search for "(Board)" is for: ALLPOST titles end with that tag.
// Empty for any other search, whose results are all taken.
std::string board_of_search(std::string_view condition) {
  if (condition.size() < 3 || condition.front() != '(' || condition.back() != ')') return {};
  return std::string(condition.substr(1, condition.size() - 2));
}

// "略過 2 篇其他看板的文章: 標題含有「(Food)」，但屬於 Cook、food2 板"
std::string other_boards_line(const std::vector<scanned_entry>& entries, std::string_view condition) {
  std::vector<std::string> boards;
  std::size_t count = 0;
  for (const scanned_entry& entry : entries) {
    if (!entry.other_board) continue;
    ++count;
    const std::string name = entry.board.empty() ? std::string("(沒有標示)") : entry.board;
    if (std::find(boards.begin(), boards.end(), name) == boards.end()) boards.push_back(name);
  }
  if (count == 0) return {};
  std::string line = "略過 " + std::to_string(count) + " 篇其他看板的文章: 標題含有「";
  line.append(condition).append("」，但屬於 ");
  for (std::size_t i = 0; i < boards.size(); ++i) line.append(i ? "、" : "").append(boards[i]);
  return line.append(" 板");
}

// The link was lost and could not be made again: the run's failure, whatever
// the operation under way would have said of its own.
class link_not_restored : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

}  // namespace

ptt_session::ptt_session(ptt_session_options options)
    : options_(std::move(options)), times_(options_.wait, options_.shortest_quiet) {}

ptt_session::~ptt_session() = default;

bbs_link& ptt_session::link() {
  if (!link_) throw bbs_error("尚未登入 PTT");
  return *link_;
}

answer_times& ptt_session::times() { return link_ ? link_->times() : times_; }

int ptt_session::requests_in_flight() {
  if (!options_.window_follows_round_trip) return options_.scan_window;
  auto round_trip = times().shortest_round_trip();
  return round_trip ? window_for_round_trip(*round_trip, options_.scan_window) : options_.scan_window;
}

std::unique_ptr<bbs_link> ptt_session::new_link() {
  return std::make_unique<bbs_link>(options_.connect(), text_encoding::big5, times_);
}

void ptt_session::drop_link() {
  if (link_) {
    past_round_trips_ += link_->round_trips();
    past_quiet_waits_ += link_->quiet_waits();
    times_ = link_->times();
  }
  link_.reset();
  logged_in_ = false;
  search_.open = false;
}

void ptt_session::login(std::string_view account_id, std::string_view password) {
  drop_link();
  in_session_ = false;
  account_ = std::string(login_id(account_id));
  if (auto why = unusable_id(account_)) throw bbs_error(*why);
  password_ = secret_text(password);
  try {
    link_ = new_link();
  } catch (const bbs_error& failure) {
    throw bbs_error("無法連線到 PTT (" + options_.service_name + "): " + failure.what() +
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
    drop_link();
    throw;
  } catch (const service_unanswered& silent) {
    // Not a drop: a service that never answered was never a session, and
    // new connections would only wait as long again.
    drop_link();
    std::string message = silent.what();
    throw bbs_error(message.append("；請確認網路連線正常，或 PTT (")
                        .append(options_.service_name)
                        .append(") 是否正在維護，稍後再試"));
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
    drop_link();
    throw;
  } catch (const interrupted&) {
    throw;
  } catch (const bbs_error& why) {
    // A drop, or a login the link let down: not the service's answer.
    failure = why.what();
    if (dynamic_cast<const link_silent*>(&why)) times().gave_up_on_silence();
    drop_link();
    return false;
  }
  logged_in_ = true;
  return true;
}

void ptt_session::log_in_on_link() {
  log_in(*link_, account_, password_.view(), options_.wait,
         [this](const std::vector<std::string>& shown) { return own_draft(shown); });
}

bool ptt_session::own_draft(const std::vector<std::string>& shown) const {
  if (!typing_.empty() && draft_shows_text(shown, typing_)) return true;
  const std::vector<std::string>& opening = options_.own_text_opening;
  return !opening.empty() && shown.size() >= opening.size() && std::equal(opening.begin(), opening.end(), shown.begin());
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
    return link_not_restored(message.append("。最後的錯誤: ").append(why));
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

std::function<void()> ptt_session::again_when_interrupted(std::function<void()> step) {
  return [this, step = std::move(step)] {
    constexpr int tries = 5;
    for (int attempt = 1;; ++attempt) {
      try {
        step();
        return;
      } catch (const interrupted_by_user& interruption) {
        if (attempt == tries)
          throw bbs_error(std::string(interruption.what()) + "；重試 " + std::to_string(tries) +
                          " 次都是如此。若是其他使用者的訊息或聊天邀請一再打斷，請先在 PTT 把呼叫器關閉再執行");
        search_.open = false;  // the screen is no longer known: start again from the main menu
      }
    }
  };
}

void ptt_session::log(std::string_view text) {
  if (options_.write_log) options_.write_log(text);
}

std::int64_t ptt_session::open_search(std::string_view board, std::string_view condition) {
  search_.open = false;
  const std::int64_t newest = open_title_search(link(), board, condition, options_.wait);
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
    with_reconnects("搜尋", again_when_interrupted([&] { newest = open_search(board, search_condition); }));
    return newest;
  } catch (const interrupted&) {
    throw;
  } catch (const link_not_restored&) {
    throw;  // a drop is the run's failure, not a search that found nothing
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
  with_reconnects("讀取搜尋結果", again_when_interrupted([&] {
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
  }));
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
  with_reconnects("搜尋", again_when_interrupted([&] { newest = on_results(board, search_condition); }));
  std::int64_t first = std::max<std::int64_t>(start_index, 1);
  std::int64_t last = std::min(end_index, newest);
  const std::string searched_board = board_of_search(search_condition);
  std::vector<scanned_entry> entries;
  if (first <= last) {
    struct end_progress {
      const scan_progress_fn& progress;
      ~end_progress() {
        if (progress) progress(0, 0);
      }
    } ends{options_.progress};
    // A window that fell out of step is told once a scan.
    bool told = false;
    const int window = requests_in_flight();
    scan_settings scan{options_.wait, window, options_.progress, [this, &told](std::string_view line) {
                         if (!std::exchange(told, true)) log(line);
                       }};
    // Entries read stay read: after a new connection the scan goes on at the
    // first one it lacks, so none is counted twice and none is skipped.
    with_reconnects(
        "讀取文章",
        again_when_interrupted([&] {
          const std::int64_t now_newest = on_results(board, search_condition);
          // Results are only ever added at the end; fewer than before means
          // the search was renumbered (ALLPOST trimmed), and an index would
          // name another article than the day search found.
          if (now_newest < last)
            throw bbs_error("重新連線後搜尋結果只剩 " + std::to_string(now_newest) + " 篇 (原本至少 " +
                            std::to_string(last) + " 篇)；ALLPOST 可能整理過，接下去讀會算錯文章，請重新執行");
          scan_articles(link(), searched_board, first, last, scan, entries);
        }),
        {[&] { return static_cast<std::int64_t>(entries.size()); },
         [&] {
           return "已讀完第 " + std::to_string(first) + " 到第 " +
                  std::to_string(first + static_cast<std::int64_t>(entries.size()) - 1) + " 篇 (共 " +
                  std::to_string(last - first + 1) + " 篇中的 " + std::to_string(entries.size()) + " 篇)";
         }});
    if (std::string line = other_boards_line(entries, search_condition); !line.empty()) log(line);
    bool any_gone = false;
    for (const auto& entry : entries) any_gone = any_gone || entry.content_gone;
    if (any_gone) {
      search_.open = false;  // the original boards are read next
      with_reconnects("查看被刪除的文章",
                      again_when_interrupted([&] { resolve_deletions(link(), entries, window, options_.wait); }));
    }
  }
  for (std::int64_t index = start_index; index <= end_index; ++index) {
    const scanned_entry* entry =
        index >= first && index <= last ? &entries[static_cast<std::size_t>(index - first)] : nullptr;
    if (entry && !entry->other_board) {
      if (entry->record.delete_status != data_type::post_delete_status::NOT_DELETED) ++result.deleted_count;
      handler(entry->record);
    } else {
      result.failed_indices.push_back(index);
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
  // Held while the post is under way: a connection lost in the editor leaves
  // this text with the service, and the next login must know it for the tool's.
  typing_ = check_article(title, content).lines;
  struct forget_typing {
    std::vector<std::string>& lines;
    ~forget_typing() { lines.clear(); }
  } forget{typing_};
  with_reconnects("發文", again_when_interrupted([&] {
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
  }));
  if (options_.today) log_same_title_today(board, title, attempt.same_title);
}

void ptt_session::log_same_title_today(std::string_view board, std::string_view title,
                                       const std::vector<list_entry>& same_title) {
  // A second run the same day posts again, as it should; the user is told.
  const std::string today(trim(options_.today()));
  std::string earlier;
  for (const list_entry& entry : same_title) {
    if (trim(entry.date) != today) continue;
    earlier.append(earlier.empty() ? "" : "、").append("第 ").append(std::to_string(entry.number)).append(" 篇 ");
    earlier.append(entry.author);
  }
  if (earlier.empty()) return;
  std::string line(board);
  line.append(" 板今天已有標題「").append(trim(title)).append("」的文章 (").append(earlier);
  log(line.append(")，這次仍照常發文"));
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
  bool goodbye = false;  // PTT showed its goodbye and was sent the key it waits for
  std::string failure;
  try {
    go_to_main_menu(*link_, step);
    link_->request(from_list("g\r"), [](const screen& s) { return s.find("您確定要離開").has_value(); }, step,
                   "離站確認");
    link_->request("y\r", [](const screen& s) { return asks_for_any_key(s); }, step, "離站畫面");
    // The goodbye tells how long the session stayed (or that the account is
    // not registered yet).
    goodbye = link_->view().find("此次停留時間").has_value() || link_->view().find("尚未完成註冊").has_value();
    if (!goodbye) failure = "PTT 沒有顯示離站畫面，畫面停在 " + quote_screen(link_->view());
    link_->send(" ");
    // The service closes the connection after the last key.
    link_->wait_for([](const screen&) { return false; }, step, "連線關閉", true);
  } catch (const interrupted&) {
    drop_link();
    throw;
  } catch (const link_silent& silent) {
    failure = silent.what();
  } catch (const link_lost& lost) {
    // The service closed the connection: the normal end, after its goodbye.
    if (!goodbye && failure.empty()) failure = std::string("連線在離站前就中斷了: ") + lost.what();
  } catch (const bbs_error& other) {
    failure = other.what();
  }
  if (!failure.empty()) log("登出時 PTT 沒有照常回應，已直接關閉連線: " + failure);
  drop_link();
}
