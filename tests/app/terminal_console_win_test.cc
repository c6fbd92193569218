// The Windows console where input and output are redirected (files, pipes):
// converted from and to the code page, as the console's own programs do, and a
// password left nowhere in its buffers. The console itself is tested under wine
// in a terminal (tests/windows/).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "app/terminal_console.h"

namespace {

class pipe_ends {
 public:
  pipe_ends() {
    if (!CreatePipe(&read_, &write_, nullptr, 1 << 20)) throw std::runtime_error("cannot make a pipe");
  }
  ~pipe_ends() {
    close_write();
    CloseHandle(read_);
  }
  wait_object read_end() const { return reinterpret_cast<wait_object>(read_); }
  wait_object write_end() const { return reinterpret_cast<wait_object>(write_); }
  void fill(const std::string& bytes) {
    DWORD written = 0;
    if (!WriteFile(write_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) throw std::runtime_error("cannot fill a pipe");
    close_write();
  }
  void close_write() {
    if (write_) CloseHandle(write_);
    write_ = nullptr;
  }
  // Everything written, once the writing end is closed.
  std::string drain() {
    close_write();
    std::string out;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
    return out;
  }

 private:
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

// Whether any three bytes in a row of `secret` are somewhere in `storage`.
bool holds_a_piece(std::string_view storage, std::string_view secret) {
  for (std::size_t at = 0; at + 3 <= secret.size(); ++at)
    if (storage.find(secret.substr(at, 3)) != std::string_view::npos) return true;
  return false;
}

TEST(TerminalConsoleWindows, RedirectedInputAndOutputAreInTheCodePage) {
  const struct {
    const char* code_page;
    std::string input;     // board, password, limit: in the code page
    std::string password;  // as typed, in the code page
    std::string output;    // what writing "中文 €\n" gives
  } cases[] = {
      {"950", "\xa4\xa4\xa4\xe5\r\n\xb1\x4b\xbd\x58QZJ#\r\n3\r\n", "\xb1\x4b\xbd\x58QZJ#", "\xa4\xa4\xa4\xe5 \xa3\xe1\n"},
      {"65001", "中文\n密碼QZJ#\n3\n", "密碼QZJ#", "中文 €\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code_page);
    pipe_ends input, output, error;
    input.fill(c.input);  // all of it arrives in one read: the password is read ahead
    {
      terminal_console console(input.read_end(), output.write_end(), error.write_end(), c.code_page);
      EXPECT_FALSE(console.shows_status());
      EXPECT_EQ(console.read_line(), "中文");
      EXPECT_TRUE(holds_a_piece(console.input_storage(), c.password));
      std::optional<secret_text> password = console.read_password();
      ASSERT_TRUE(password);
      EXPECT_EQ(password->view(), "密碼QZJ#");
      EXPECT_FALSE(holds_a_piece(console.input_storage(), c.password));
      EXPECT_EQ(console.read_line(), "3");
      EXPECT_EQ(console.read_line(), std::nullopt);
      console.write("中文 €\n");
      EXPECT_EQ(console.write_failure(), std::nullopt);
    }
    EXPECT_EQ(output.drain(), c.output);
    EXPECT_EQ(error.drain(), "");
  }
}

TEST(TerminalConsoleWindows, AFailedWriteIsKeptAndTheRunGoesOn) {
  // Opened for reading only: every write to it fails.
  HANDLE unwritable = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
  ASSERT_NE(unwritable, INVALID_HANDLE_VALUE);
  {
    pipe_ends input, error;
    input.fill("");
    terminal_console console(input.read_end(), reinterpret_cast<wait_object>(unwritable), error.write_end(), "65001");
    EXPECT_EQ(console.write_failure(), std::nullopt);
    console.write("報告\n");
    console.write("more\n");
    ASSERT_TRUE(console.write_failure());
    EXPECT_NE(console.write_failure()->find("標準輸出"), std::string::npos) << *console.write_failure();
  }
  CloseHandle(unwritable);
}

}  // namespace
