// Logging in: the ID and password prompts, then every screen the service may
// show before its main menu.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/link/bbs_link.h"
#include "client/ptt/login_screens.h"

// The ID as it is sent: without white space around it. No account ID holds
// any, and a pasted one often brings some.
std::string_view login_id(std::string_view typed);

// Why the tool cannot log in as `id` at all, or none: PTT's "new" registers an
// account and "guest" only looks around (in any case, with or without the
// "," that asks for UTF-8); the tool needs a registered account.
std::optional<std::string> unusable_id(std::string_view id);

// What the service shows of an unfinished article that it kept when a
// connection ended in the editor (the draft_recovery screen): the lines below
// "以下為未完成的文章部份內容", as far as the screen shows them (long lines cut,
// at most 15), trailing empty ones left out.
std::vector<std::string> kept_draft_lines(const screen& s);

// Whether `shown` (kept_draft_lines) is the start of `text`: each line the start
// of the text's line, as the screen cuts it, the last perhaps cut where the
// typing stopped. An empty draft is the start of any text.
bool draft_shows_text(const std::vector<std::string>& shown, const std::vector<std::string>& text);

// Whether a kept draft, as kept_draft_lines gives it, is the tool's own text:
// such a draft is thrown away at login instead of being put in a draft slot.
using own_draft_fn = std::function<bool(const std::vector<std::string>&)>;

// The first connection's service never showed its login screen: it kept
// silent, or ended the connection first. Not a drop: a session that never
// began has nothing to go back to.
class service_unanswered : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

// The service itself refused the login: its own answer (a wrong password, an
// account it does not take, a demand the tool cannot meet), which another try
// would only repeat.
class login_refused : public bbs_error {
 public:
  using bbs_error::bbs_error;
};

// Logs in on a fresh connection. Answers so that the user's other connections,
// the log of failed attempts, an unfinished draft and the favourite boards are
// all kept, declines a chat request and leaves the mailbox that PTT opens when
// it holds too many letters; refuses, saying what to do, where PTT insists on
// something first (a mailbox far over its limit, 2FA, a questionnaire). Switches the
// link to UTF-8 when the service takes the "ID," request; stays with Big5 when it
// does not. Throws login_refused quoting the service when it refuses (in the
// encoding it used), service_unanswered when no login screen comes at all,
// link_lost when the link drops or dies on the way after it, and
// bbs_error when the way to the main menu is not found in time. An unfinished
// article that the service kept is put in a free draft slot, unless
// `own_draft` says it is the tool's own.
void log_in(bbs_link& link, std::string_view account_id, std::string_view password,
            std::chrono::milliseconds wait, const own_draft_fn& own_draft = {});
