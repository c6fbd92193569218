// A user at the server's own screens, for making through its user interface
// what its data commands cannot: account options, pushes, crossposts, pinned
// entries, messages and mail. Each action waits until the server has
// drawn its outcome, and fails the test (by exception) when it does not.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "client/link/bbs_link.h"

class server_ui {
 public:
  // Logs in on the server's UTF-8 port.
  server_ui(std::uint16_t utf8_port, std::string_view id, std::string_view password);
  ~server_ui();
  server_ui(const server_ui&) = delete;
  server_ui& operator=(const server_ui&) = delete;

  // Turns on the option of the user menu's 個人化設定 whose description holds
  // `description` (as "使用舊式實心圓游標"); `on` false turns it off.
  void set_option(std::string_view description, bool on = true);

  // On `board`'s list, the cursor on the article of code `aid` ("#1h7sd2eL").
  void to_article(std::string_view board, std::string_view aid);
  // On `board`'s list, the cursor on entry `number`.
  void to_entry(std::string_view board, std::int64_t number);
  // Pushes comments on the article under the cursor, all keys at once (PTT
  // takes at most 60 a minute from one connection). `kind` answers PTT's
  // question which kind ('1' 推, '2' 噓, '3' →), where it asks: only for the
  // first push of a connection within 90 s, and never the author's own.
  // `text` is short.
  void push(int count, std::string_view text, char kind = '3');
  // Crossposts the article under the cursor to `board` (Ctrl-X).
  void crosspost(std::string_view board);
  // Pins the article under the cursor below the newest (the moderator's "_").
  void pin();
  // Deletes the article under the cursor ("d", then y). The server keeps its
  // line only while two users are in the board (see wait_for_readers).
  void delete_article();
  // As the board's moderator, deletes another's article under the cursor
  // with a reason ("d", then R): `reason` is typed in place of the title the
  // server offers, "(已被moderator刪除) <author>", which an empty one keeps.
  void delete_with_reason(std::string_view reason);
  // Until the board's list says that `readers` users are in it. PTT counts
  // them once a second, and the list shows the count it had when it was
  // last drawn whole.
  void wait_for_readers(int readers);

  // From the list of users online: a message to `id`.
  void message(std::string_view id, std::string_view text);

  // Writes a signature file of one line (the user menu's 個人檔案).
  void add_signature(std::string_view line);

  // As a site operator (on a server built with PTT_PEER_COOLDOWN=1): puts
  // `board` in 冷靜 mode with `reason`, unless its list already shows "[靜]".
  void put_in_cooldown(std::string_view board, std::string_view reason);

  // Mails `id` a letter of one line.
  void mail(std::string_view id, std::string_view title, std::string_view line);

  bbs_link& link() { return *link_; }

 private:
  void to_main_menu();
  // Any key to the message an action left over the board's list: the server
  // draws the list again.
  void redraw_list();
  void to_user(std::string_view id);

  std::unique_ptr<bbs_link> link_;
  static constexpr std::chrono::milliseconds wait_ = std::chrono::seconds(10);
};
