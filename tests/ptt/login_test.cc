#include "client/ptt/login.h"

#include <gtest/gtest.h>

#include "client/ptt/navigation.h"
#include "tests/link/recording.h"

namespace {

TEST(LoginScreen, ClassifiesEveryRecordedLoginScreen) {
  struct example {
    const char* recording;
    const char* snapshot;
    login_screen kind;
  } examples[] = {
      {"a_login", "initial screen", login_screen::asks_id},
      {"a_login", "after userid", login_screen::asks_password},
      {"a_login", "after password", login_screen::any_key},
      {"a_login", "login step", login_screen::main_menu},
      {"a_login_utf8_comma_on_big5_port", "login step", login_screen::main_menu},
      {"a_login_utf8_port8824", "after password", login_screen::any_key},
      {"a_login_dup", "after password", login_screen::duplicate_login},
      {"a_login_dup_answer_n", "after password", login_screen::duplicate_login},
      {"a_login_wrongpw", "after wrong password", login_screen::wrong_password},
      {"a_login_wrongpw", "after any key", login_screen::failed_attempts_log},
      {"a_login_unknown", "after password for unknown user", login_screen::wrong_password},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(std::string(e.recording) + ", " + e.snapshot);
    EXPECT_EQ(classify_login_screen(screen_after(e.recording, e.snapshot)), e.kind);
  }
}

TEST(LoginScreen, FindsTheDraftRecoveryQuestion) {
  // The recording stops while the editor asks which draft slot to keep it in.
  EXPECT_EQ(classify_login_screen(screen_after("a_login_editor_autorecovery_prompt", "")), login_screen::draft_slot);
}

TEST(LoginScreen, QuotesWhatTheServiceSaid) {
  std::string quote = quote_screen(screen_after("a_login_wrongpw", "after wrong password"));
  EXPECT_NE(quote.find("密碼不對"), std::string::npos) << quote;
}

}  // namespace
