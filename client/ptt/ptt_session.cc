#include "client/ptt/ptt_session.h"

#include "client/errors.h"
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

}  // namespace

ptt_session::ptt_session(ptt_session_options options) : options_(std::move(options)) {}

ptt_session::~ptt_session() = default;

bbs_link& ptt_session::link() {
  if (!link_) throw bbs_error("尚未登入 PTT");
  return *link_;
}

void ptt_session::login(std::string_view account_id, std::string_view password) {
  link_.reset();
  search_.open = false;
  account_ = std::string(account_id);
  try {
    link_ = std::make_unique<bbs_link>(options_.connect(), text_encoding::big5);
  } catch (const bbs_error& failure) {
    throw bbs_error("無法連線到 PTT (" + options_.service_name + "): " + failure.what() +
                    "。要離線試用本工具，請執行 quorrel-offline。");
  }
  try {
    log_in(*link_, account_id, password, options_.wait);
  } catch (const interrupted&) {
    link_.reset();
    throw;
  } catch (const wait_timeout& failure) {
    std::string quote = quote_screen(link_->view());
    link_.reset();
    throw bbs_error(std::string("PTT 在登入時沒有回應: ") + failure.what() + "；畫面: " + quote);
  } catch (const bbs_error& failure) {
    std::string quote = quote_screen(link_->view());
    link_.reset();
    std::string message = failure.what();
    if (message.find("PTT 的畫面") == std::string::npos) message += "；PTT 的畫面: " + quote;
    throw bbs_error(message);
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
    return open_search(board, search_condition);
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
  std::int64_t newest = on_results(board, search_condition);
  if (post_index < 1 || post_index > newest) return std::nullopt;
  // A page of the list is read once: the entries around a probe are free.
  if (auto list = read_board_list(link().view()); list && list->searching)
    if (const list_entry* entry = list->find(post_index)) return record_from_list(*entry);
  board_list list = jump_to(link(), post_index, options_.wait);
  return record_from_list(*list.find(post_index));
}

crawl_result ptt_session::crawl_board(data_type::index_type, const post_handler_fn& handler, std::string_view board,
                                      std::int64_t start_index, std::int64_t end_index,
                                      data_type::post_search_type search_type, std::string_view search_condition,
                                      bool) {
  if (!keyword_search(search_type)) throw bbs_error("只支援標題關鍵字搜尋");
  crawl_result result;
  if (start_index > end_index) return result;
  std::int64_t newest = on_results(board, search_condition);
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
    entries = scan_articles(link(), first, last, options_.wait, options_.progress);
    bool any_gone = false;
    for (const auto& entry : entries) any_gone = any_gone || entry.content_gone;
    if (any_gone) {
      search_.open = false;  // the original boards are read next
      resolve_deletions(link(), entries, options_.wait);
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
  post_article(link(), board, account_, title, content, options_.wait);
}

void ptt_session::logout() {
  if (!link_) return;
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
    link_.reset();
    throw;
  } catch (const wait_timeout&) {
    log("登出時 PTT 沒有照常回應，已直接關閉連線");
  } catch (const link_silent&) {
    log("登出時 PTT 沒有照常回應，已直接關閉連線");
  } catch (const bbs_error&) {
    // The service closed the connection: the normal end.
  }
  link_.reset();
}
