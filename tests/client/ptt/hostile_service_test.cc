// What a hostile or tampered service puts in its text never works on the
// user's terminal: control characters in a refusal screen and a time-out's
// quote (from a telnet server on 127.0.0.1), and in a report's titles and
// authors, reach standard output and standard error only as U+FFFD, while the
// report is posted as the service gave its parts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/quorrel.h"
#include "app/terminal_console.h"
#include "client/link/tcp_transport.h"
#include "client/ptt/ptt_session.h"
#include "tests/fixed_clock.h"
#include "tests/scenario/scripted_session.h"

namespace {

using namespace std::chrono_literals;

// The C1 forms of OSC (set the window title) with its ST, and of CSI (erase
// the screen), which a terminal may act on in UTF-8 too; then a right-to-left
// override and a left-to-right isolate, which reorder what follows.
const std::string planted = "\xc2\x9d" "0;pwned" "\xc2\x9c" "\xc2\x9b" "2J" "\xe2\x80\xae" "evil" "\xe2\x81\xa6";

// Where `text` holds a character that a terminal acts on (a control other than
// a line end, a bidirectional control) or bytes that are not UTF-8; npos when
// nowhere.
std::size_t first_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return i;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      c = (c << 6) | (next & 0x3F);
    }
    const bool line_end = c == '\n' || (c == '\r' && text.substr(i + 1, 1) == "\n");
    if ((c < 0x20 && !line_end) || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
      return i;
    i += length;
  }
  return std::string_view::npos;
}

void expect_no_control(const std::string& stream, const std::string& text) {
  const std::size_t at = first_control(text);
  EXPECT_EQ(at, std::string::npos) << stream << " holds a control at byte " << at << ": " << text;
}

// A temporary file, for standard output or error.
class output_file {
 public:
  output_file() : file_(std::tmpfile()) {}
  ~output_file() { std::fclose(file_); }
  int fd() const { return fileno(file_); }
  std::string text() const {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::pread(fd(), buffer, sizeof buffer, static_cast<off_t>(all.size()))) > 0;)
      all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }

 private:
  std::FILE* file_;
};

struct run_output {
  std::string out, err;
  int status = -1;
};

// The whole tool, in-process, on the process's own kind of console: answers
// from a pipe, output to files.
run_output run_tool(const std::string& answers, const std::function<std::unique_ptr<bbs_client>(console&)>& session) {
  int input[2];
  if (::pipe(input) != 0) throw std::runtime_error("cannot make a pipe");
  if (::write(input[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size()))
    throw std::runtime_error("cannot fill the pipe");
  ::close(input[1]);
  output_file out, err;
  run_output run;
  {
    terminal_console user(input[0], out.fd(), err.fd(), "UTF-8");
    fixed_clock clock(std::chrono::year_month_day{std::chrono::year{2026} / 12 / 15});
    run.status = run_quorrel(user, clock, [&] { return session(user); });
  }
  ::close(input[0]);
  run.out = out.text();
  run.err = err.text();
  return run;
}

// A telnet server on 127.0.0.1 for one connection: once the client has sent
// each step's `after` (looked for past the last one found), it sends the
// step's bytes; then it reads until the client goes.
struct server_step {
  std::string after;
  std::string bytes;
};

class scripted_server {
 public:
  explicit scripted_server(std::vector<server_step> steps) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, steps = std::move(steps)] { serve(steps); });
  }
  ~scripted_server() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  // Waits for `fd` to be readable, giving up when the test is over.
  bool readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    while (!stop_)
      if (::poll(&ready, 1, 50) > 0) return true;
    return false;
  }

  void serve(const std::vector<server_step>& steps) {
    if (!readable(listener_)) return;
    const int peer = ::accept(listener_, nullptr, nullptr);
    std::string received;
    std::size_t seen = 0;
    for (const server_step& step : steps) {
      std::size_t at;
      while ((at = received.find(step.after, seen)) == std::string::npos) {
        char buffer[512];
        const ssize_t n = readable(peer) ? ::recv(peer, buffer, sizeof buffer, 0) : 0;
        if (n <= 0) return (void)::close(peer);
        received.append(buffer, static_cast<std::size_t>(n));
      }
      seen = at + step.after.size();
      if (::send(peer, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) break;
    }
    char buffer[512];
    while (readable(peer) && ::recv(peer, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(peer);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::unique_ptr<bbs_client> session_with(const scripted_server& server, console& user,
                                         std::chrono::milliseconds wait) {
  ptt_session_options options;
  const std::uint16_t port = server.port();
  options.connect = [port] { return connect_tcp("127.0.0.1", port, 5s); };
  options.service_name = "127.0.0.1:" + std::to_string(port);
  options.write_log = [&user](std::string_view line) { user.write(std::string(line) + "\n"); };
  options.version = "1.0";
  options.wait = wait;
  return std::make_unique<ptt_session>(std::move(options));
}

const std::string clear_screen = "\x1b[H\x1b[2J";
const std::string answers = "Food\n3\ntester\nhunter2\n\n";

TEST(HostileService, ControlsInItsScreensReachNoOutput) {
  struct example {
    const char* what;
    std::vector<server_step> steps;
    std::chrono::milliseconds wait;
    const char* quoted;  // what the failure must still show of the screen
  } examples[] = {
      {"a refusal screen",
       {{"", clear_screen + "請輸入代號，或以 guest 參觀，或以 new 註冊: "},
        {",\r", "\r\n請輸入您的密碼: "},
        // The screen's first and last rows are quoted.
        {"\r", clear_screen + "密碼不對 " + planted + "\x1b]52;c;aGk=\x07\x1b[24;1H請按任意鍵繼續 " + planted}},
       5s,
       "密碼不對 "},
      // Past the ID, in UTF-8: the answer is a notice, not the password prompt.
      {"a notice in place of the password prompt",
       {{"", clear_screen + "請輸入代號，或以 guest 參觀，或以 new 註冊: "},
        {",\r", clear_screen + "系統維護中 " + planted + "\r\n請稍候"}},
       300ms,
       "PTT 目前不讓人登入；PTT 的畫面: 「系統維護中 "},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.what);
    scripted_server server(e.steps);
    const run_output run = run_tool(answers, [&](console& user) { return session_with(server, user, e.wait); });
    EXPECT_EQ(run.status, exit_failure);
    EXPECT_NE(run.err.find("登入失敗: "), std::string::npos) << run.err;
    // Quoted, with a mark in place of each control.
    EXPECT_NE(run.err.find(e.quoted + std::string("\uFFFD0;pwned\uFFFD\uFFFD2J\uFFFDevil\uFFFD")), std::string::npos)
        << run.err;
    expect_no_control("standard output", run.out);
    expect_no_control("standard error", run.err);
  }
}

TEST(HostileService, ControlsInTitlesAndAuthorsReachNoOutputAndArePostedAsGiven) {
  scenario script;
  script.today = std::chrono::year{2026} / 12 / 15;
  const std::string author = "amy" + planted;
  const std::string title = "[閒聊] \x1b]0;pwned\x07 \r\x1b[2K" + planted;
  // Four articles: one more than the limit of 3, so the author is listed.
  for (int k = 0; k < 4; ++k) script.results.push_back(post_record{author, title, {}, "10.0.0.1", "12/14"});
  script.newest_index = 4;
  session_record record;
  const run_output run =
      run_tool(answers, [&](console&) { return std::make_unique<scripted_session>(script, record); });
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(record.posted);
  // Posted as the service gave the title and the author.
  EXPECT_NE(record.posted->content.find("12/14 " + author + " □ " + title + "\r\n"), std::string::npos);
  // Printed with each control as a mark, the report's own line ends kept.
  EXPECT_NE(run.out.find("12/14 amy\uFFFD0;pwned\uFFFD\uFFFD2J\uFFFDevil\uFFFD □ [閒聊] \uFFFD]0;pwned\uFFFD "
                         "\uFFFD\uFFFD[2K\uFFFD0;pwned\uFFFD\uFFFD2J\uFFFDevil\uFFFD\r\n"),
            std::string::npos)
      << run.out;
  expect_no_control("standard output", run.out);
  expect_no_control("standard error", run.err);
}

}  // namespace
