// Where the password goes on its way out. Every block the program frees is
// looked at before it goes back: none may hold the password. A std::string
// holding it would leave it behind when it grows into a bigger block, and that
// block is no longer the program's to wipe. Its own executable: it replaces the
// global operator new and delete.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "client/ptt/ptt_session.h"

namespace {

// 24 bytes: past the 15 that a std::string keeps inside itself.
constexpr char password[] = "Pw0rd-long-enough-2b-hp";
std::atomic<bool> watching{false};
std::atomic<int> freed_with_password{0};

void look_at(void* block) {
  if (!block || !watching.load()) return;
  const std::size_t size = malloc_usable_size(block);
  const std::size_t length = sizeof password - 1;
  if (size >= length && memmem(block, size, password, length)) ++freed_with_password;
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  look_at(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  look_at(block);
  std::free(block);
}

namespace {

// The server's side of a login, compared in place so that the test itself
// copies nothing: the ID prompt, the password prompt, the main menu.
class login_service final : public transport {
 public:
  void write(std::string_view data) override {
    ++writes_;
    if (writes_ == 1) {
      ok_ = ok_ && data == "rpt,\r";
      pending_ = "\x1b[21;1H請輸入您的密碼:";
    } else if (writes_ == 2) {
      ok_ = ok_ && data.size() == sizeof password && data.substr(0, sizeof password - 1) == password &&
            data.substr(sizeof password - 1) == "\r";
      pending_ = "\x1b[H\x1b[2J【主功能表】                     批踢踢實業坊\x1b[24;1H[12/14 星期一 12:00] 線上 2 人";
    } else {
      ok_ = false;
    }
  }
  std::optional<std::string> read(std::chrono::milliseconds) override {
    if (pending_.empty()) return std::nullopt;
    return std::exchange(pending_, std::string());
  }
  static bool ok() { return ok_; }

 private:
  std::string pending_ = "\x1b[H\x1b[2J\x1b[21;1H請輸入代號，或以 guest 參觀，或以 new 註冊:";
  int writes_ = 0;
  static inline bool ok_ = true;
};

TEST(PasswordCopies, NoFreedBlockHoldsThePassword) {
  ptt_session_options options;
  options.connect = [] { return std::make_unique<login_service>(); };
  options.service_name = "test";
  options.wait = std::chrono::milliseconds(500);
  {
    ptt_session session(options);
    watching = true;
    session.login("rpt", password);
    watching = false;
  }
  EXPECT_TRUE(login_service::ok()) << "the login's keys were not as expected";
  EXPECT_EQ(freed_with_password.load(), 0);
}

}  // namespace
