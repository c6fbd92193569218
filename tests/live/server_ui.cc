/*
 * Plays a user at a text terminal by typing keys over one link and checking the screen that comes
 * back. Each step is a request that pairs keystrokes with a test of the expected screen, a time
 * limit and a label, so the next keys go out only after the server has reached the state they
 * need. Actions on an article or entry work on whatever the cursor is on, so to_article or
 * to_entry has to come first. Methods that enter a board or menu start from the main menu and so
 * do not depend on where the last one ended.
 */
#include "tests/live/server_ui.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "client/link/tcp_transport.h"
#include "client/ptt/list_screen.h"
#include "client/ptt/login.h"
#include "client/ptt/navigation.h"

namespace {

bool shows(const screen& s, std::string_view text) { return s.find(text).has_value(); }

// Builds a screen test for a request. The lambda owns its copy of the text, so it stays valid
// after the caller's string is gone.
auto showing(std::string text) {
  return [text = std::move(text)](const screen& s) { return shows(s, text); };
}

// The list counts as whole once it can be parsed, so a half-drawn screen does not satisfy a wait.
bool list_whole(const screen& s) { return read_board_list(s).has_value(); }

// The user list's help line, drawn last.
bool user_list(const screen& s) { return s.line(screen_rows - 1).find("休閒聊天") != std::string::npos; }

}  // namespace

server_ui::server_ui(std::uint16_t utf8_port, std::string_view id, std::string_view password) {
  // The link must exist before log_in uses it. Connecting has its own limit of 5 seconds, and the
  // login steps get wait_.
  link_ = std::make_unique<bbs_link>(connect_tcp("127.0.0.1", utf8_port, std::chrono::seconds(5)), text_encoding::utf8);
  log_in(*link_, id, password, wait_);
}

server_ui::~server_ui() = default;

void server_ui::to_main_menu() { go_to_main_menu(*link_, wait_); }

void server_ui::redraw_list() { link_->request(" ", list_whole, wait_, "文章列表"); }

// Finds the option by its description, reads its key letter off the same row and presses it only
// if the value shown differs from `on`.
void server_ui::set_option(std::string_view description, bool on) {
  to_main_menu();
  // rfind with position 0 can match only at the start of the line, so this tests that the top line
  // begins with the menu's title.
  link_->request(from_list("U\r"), [](const screen& s) { return s.line(0).rfind("【個人設定】", 0) == 0; }, wait_,
                 "個人設定區");
  auto customize = [](const screen& s) { return s.line(screen_rows - 1).find("個人化設定") != std::string::npos; };
  link_->request("\r", customize, wait_, "個人化設定");
  auto row = link_->view().find(description);
  if (!row) throw std::runtime_error("no option " + std::string(description) + " in the user menu");
  // The single cell at column 3 of the option's row is the key that switches it. Reading it from
  // the screen avoids a fixed table of letters.
  const std::string letter = link_->view().text(row->row, 3, 4);
  auto value = [row = row->row](const screen& s) { return s.line(row).find("Y 是") != std::string::npos; };
  // The key flips the setting, so pressing it when the value is already right would turn it the
  // wrong way. The wait checks the value as well as the screen, since the same screen is shown
  // before and after.
  if (value(link_->view()) != on)
    link_->request(letter, [&](const screen& s) { return customize(s) && value(s) == on; }, wait_,
                   "選項 " + std::string(description));
  link_->request("q", showing("設定完成"), wait_, "設定完成");
  link_->request(" ", [](const screen& s) { return s.line(0).rfind("【個人設定】", 0) == 0; }, wait_, "個人設定區");
  to_main_menu();
}

void server_ui::to_article(std::string_view board, std::string_view aid) {
  to_main_menu();
  enter_board(*link_, board, wait_);
  std::string keys(aid);
  keys.append("\r");
  // Either outcome ends the wait: the list, or a prompt for any key. A code that is not found is
  // thus reported below at once and does not run into the time limit.
  link_->request(from_list(keys), [](const screen& s) { return list_whole(s) || asks_for_any_key(s); }, wait_,
                 "文章 " + std::string(aid));
  if (!read_board_list(link_->view())) throw std::runtime_error("no article " + std::string(aid) + " on " + std::string(board));
}

void server_ui::to_entry(std::string_view board, std::int64_t number) {
  to_main_menu();
  enter_board(*link_, board, wait_);
  jump_to(*link_, number, wait_);
}

void server_ui::put_in_cooldown(std::string_view board, std::string_view reason) {
  to_main_menu();
  enter_board(*link_, board, wait_);
  const auto calm = [](const screen& s) { return list_whole(s) && shows(s, "[靜]"); };
  // Because "j" toggles, a board already in this mode must be left alone. This return stays on the
  // board's list, while the full path ends at the main menu.
  if (calm(link_->view())) return;
  // The board's settings ("i"), Ctrl-P to change them, "j" and a reason:
  // the setting goes the other way. Its questions take a line each.
  link_->request(from_list("i"), showing("Ctrl-P"), wait_, "看板設定");
  link_->request("\x10", showing("請輸入要改變的設定"), wait_, "看板設定的修改");
  link_->request("j\r", showing("請輸入理由"), wait_, "冷靜的理由");
  link_->request(std::string(reason) + "\r", showing("已 設為冷靜模式"), wait_, "冷靜模式");
  link_->request("q\r", asks_for_any_key, wait_, "看板設定的儲存");
  link_->request(" ", calm, wait_, "冷靜的看板");
  to_main_menu();
}

void server_ui::push(int count, std::string_view text, char kind) {
  // "X", the push's kind (taken as text where PTT does not ask), the text,
  // and "y" to the question whether to push it.
  std::string keys;
  // With count 2, text "hi" and kind '3', this builds "X3hi\ry\r" twice over.
  for (int i = 0; i < count; ++i) keys.append("X").append(1, kind).append(text).append("\ry\r");
  // Then "where am I", which answers only once every push before it is done.
  keys.append("\x17");  // Ctrl-W
  // All the pushes go out in a single request, so it gets four times the usual wait, 40 seconds.
  link_->request(from_list(keys), showing("我在哪"), wait_ * 4, "推文");
  redraw_list();
}

void server_ui::crosspost(std::string_view board) {
  // The variable hides the name `keys` from here on, but a name before :: is looked up only among
  // namespaces, types and templates, so keys::ctrl_x still resolves.
  std::string keys(keys::ctrl_x);
  keys.append(board).append("\r");  // the board, then "採用原標題[Y/n]?" as it is
  keys.append("\r").append("s\r");  // "(S/L)發文 (Q)取消？"
  link_->request(from_list(keys), showing("文章轉錄完成"), wait_, "轉錄");
  redraw_list();
}

void server_ui::pin() {
  link_->request(from_list("_y\r"), list_whole, wait_, "置底");
}

void server_ui::delete_article() {
  link_->request(from_list("d"), showing("請確定刪除"), wait_, "刪除文章");
  link_->request("y\r", asks_for_any_key, wait_, "刪除文章");
  // The space sent here answers the any-key prompt that the request above waited for.
  redraw_list();
}

void server_ui::delete_with_reason(std::string_view reason) {
  link_->request(from_list("d"), showing("R加註理由"), wait_, "刪除文章");
  link_->request("r\r", showing("請輸入刪除後要顯示的標題"), wait_, "刪除的理由");
  std::string keys;
  // A reason of "spam" sends Ctrl-Y, "spam" and Enter. An empty one sends Enter alone and so
  // accepts the offered title.
  if (!reason.empty()) keys.append("\x19").append(reason);  // Ctrl-Y: the offered text goes
  link_->request(keys.append("\r"), showing("請再次確定"), wait_, "刪除的理由");
  link_->request("y\r", asks_for_any_key, wait_, "刪除文章");
  redraw_list();
}

// Call it on a board's list with the cursor on an article that can be opened, since every retry
// reads that article.
void server_ui::wait_for_readers(int readers) {
  auto counted = [](const screen& s) {
    auto at = s.find("人氣:");
    // No counter on the screen counts as zero readers, so the loop goes on trying.
    if (!at) return 0;
    // The label is five columns wide, two double-width characters and a colon. Found at column 60,
    // it gives the text from column 65 up to 70, and atoi stops at the first character that is not
    // a digit.
    const std::string digits = s.text(at->row, at->col + 5, at->col + 10);
    return std::atoi(digits.c_str());
  };
  auto reading = [](const screen& s) { return s.line(screen_rows - 1).find("瀏覽") != std::string::npos; };
  for (int tries = 0;; ++tries) {
    if (counted(link_->view()) >= readers) return;
    // The count is checked before this test, so there are up to 31 checks with 30 visits to the
    // article between them, and at least 15 seconds of sleep in all.
    if (tries == 30) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The count is written only when the list is drawn afresh (a redraw
    // repeats the old one): read the article under the cursor and go back.
    link_->request(from_list("r"), reading, wait_, "文章");
    link_->request("q", list_whole, wait_, "文章列表");
  }
  throw std::runtime_error("the board's list never counted " + std::to_string(readers) + " users in it: " +
                           link_->view().line(2));
}

// Leaves the cursor on the user's row in the online list, or throws after 15 tries.
void server_ui::to_user(std::string_view id) {
  auto on_user = [id = std::string(id)](const screen& s) {
    if (!user_list(s)) return false;
    // Only the row with the ">" cursor counts. The spaces around the id keep "ops" from matching a
    // row for "opsamy".
    for (int row = 3; row < screen_rows - 1; ++row)
      if (s.text(row, 0, 1) == ">" && s.line(row).find(" " + id + " ") != std::string::npos) return true;
    return false;
  };
  // The list of users online is sorted by a daemon of the server's, once a
  // second or so: one who just logged in may not be on it yet.
  for (int tries = 0; tries < 15; ++tries) {
    // Each try enters the list anew through the menus, so a user who was added since the last try
    // can be found.
    to_main_menu();
    link_->request(from_list("T\r"), [](const screen& s) { return s.line(0).rfind("【聊天說話】", 0) == 0; }, wait_,
                   "休閒聊天區");
    link_->request("\r", user_list, wait_, "線上使用者列表");
    std::string keys = "s";
    keys.append(id).append("\r");
    link_->request(keys, [&](const screen& s) { return user_list(s) || asks_for_any_key(s); }, wait_,
                   "使用者 " + std::string(id));
    // The search's answer comes after the list's redraw: let it land.
    while (!on_user(link_->view()) && link_->pump(std::chrono::milliseconds(300))) {
    }
    if (on_user(link_->view())) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  throw std::runtime_error(std::string(id) + " is not on the list of users online");
}

void server_ui::message(std::string_view id, std::string_view text) {
  // "w" acts on the user under the cursor, so the cursor has to be placed first.
  to_user(id);
  std::string keys = "w";
  keys.append(text).append("\r").append("\r");  // the message, then "確定要…嗎?" as it is
  link_->request(keys, user_list, wait_, "丟水球");
}

// Goes through the mail menu's prompts and the editor one screen at a time, and ends on the mail
// menu, not the main menu.
void server_ui::mail(std::string_view id, std::string_view title, std::string_view line) {
  to_main_menu();
  link_->request(from_list("M\r"), [](const screen& s) { return s.line(0).rfind("【電子郵件】", 0) == 0; }, wait_,
                 "私人信件區");
  link_->request("S\r", showing("請輸入使用者代號"), wait_, "收信人");
  std::string keys(id);
  link_->request(keys.append("\r"), showing("主題："), wait_, "信件主題");
  auto editing = [](const screen& s) { return s.line(screen_rows - 1).find("編輯文章") != std::string::npos; };
  keys = title;
  link_->request(keys.append("\r"), editing, wait_, "編輯器");
  keys = line;
  link_->request(keys.append("\r"), editing, wait_, "信件內容");
  // Ctrl-X leaves the editor for its save menu, where "s" sends the letter. The "n" after it
  // declines to keep a copy as a draft.
  link_->request("\x18", showing("檔案處理"), wait_, "存檔選單");
  link_->request("s\r", showing("自存底稿"), wait_, "寄出");
  link_->request("n\r", asks_for_any_key, wait_, "寄出");
  link_->request(" ", [](const screen& s) { return s.line(0).rfind("【電子郵件】", 0) == 0; }, wait_, "私人信件區");
}

void server_ui::add_signature(std::string_view line) {
  to_main_menu();
  link_->request(from_list("U\r"), [](const screen& s) { return s.line(0).rfind("【個人設定】", 0) == 0; }, wait_,
                 "個人設定區");
  link_->request("M\r", [](const screen& s) { return s.line(0).rfind("【個人檔案】", 0) == 0; }, wait_, "個人檔案");
  link_->request("S\r", showing("(E)編輯"), wait_, "簽名檔");
  link_->request("e\r", showing("請選擇簽名檔"), wait_, "簽名檔編號");
  auto editing = [](const screen& s) { return s.line(screen_rows - 1).find("編輯文章") != std::string::npos; };
  // Enter alone takes the signature number the prompt offers.
  link_->request("\r", editing, wait_, "編輯簽名檔");
  std::string keys(line);
  link_->request(keys.append("\r"), editing, wait_, "簽名檔內容");
  link_->request("\x18", showing("檔案處理"), wait_, "存檔選單");
  // The wait is for the server's message that the signature file was updated, so the menus are
  // left only after the save is confirmed.
  link_->request("s\r", showing("簽名檔更新完畢"), wait_, "存檔");
  link_->request(" ", [](const screen& s) { return s.line(0).rfind("【個人檔案】", 0) == 0; }, wait_, "個人檔案");
  to_main_menu();
}
