// The only file that includes Boost.Beast, to keep build times down.
#include "client/link/websocket_transport.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstring>
#include <functional>
#include <string_view>

#include "client/errors.h"
#include "client/link/interrupt_watch.h"
#include "client/link/trusted_roots.h"
#include "client/version.h"
#include "util/interrupt.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using clock_type = std::chrono::steady_clock;
using error_code = beast::error_code;

// How long a write may wait for the service to take a message, how long one
// that Ctrl-C cut into may go on to finish it, and how long a close frame may
// wait for the service's answer.
constexpr auto write_timeout = std::chrono::seconds(30);
constexpr auto write_grace = std::chrono::seconds(1);
constexpr auto close_timeout = std::chrono::seconds(1);

bool is_ip_literal(const std::string& host) {
  error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

tcp::endpoint to_endpoint(const net_address& address) {
  tcp::endpoint endpoint;
  std::memcpy(endpoint.data(), address.get(), address.length);
  endpoint.resize(address.length);
  return endpoint;
}

class websocket_transport final : public transport {
 public:
  explicit websocket_transport(const websocket_options& options);
  ~websocket_transport() override;

  void write(std::string_view data) override;
  std::optional<std::string> read(std::chrono::milliseconds wait) override;

 private:
  // Runs queued work until `done` holds (true), the deadline passes (false) or
  // Ctrl-C (throws `interrupted`).
  bool run_until(const std::function<bool()>& done, clock_type::time_point deadline, bool watch_interrupt);
  // Runs one asynchronous step of setting up the connection.
  void step(const char* what, const std::function<void()>& start, clock_type::time_point deadline);
  // Tries each address in turn, each with a share of the time left.
  void connect(const std::vector<net_address>& addresses, clock_type::time_point deadline);
  [[noreturn]] void fail(const char* what, const error_code& ec);
  void close_politely() noexcept;
  void abandon();

  std::string where_;
  asio::io_context io_;
  ssl::context tls_{ssl::context::tls_client};
  websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws_{io_, tls_};
  // A message that would not fit ends the read with buffer_overflow.
  beast::flat_buffer in_{max_message_bytes};
  // Completions land here; handlers capture only `this`, so a wait cut short by a
  // time-out or Ctrl-C leaves nothing dangling.
  std::optional<error_code> step_result_;
  std::optional<error_code> read_result_;
  bool reading_ = false;
  bool broken_ = false;
};

websocket_transport::websocket_transport(const websocket_options& options)
    : where_(options.host + ":" + options.port) {
  auto deadline = clock_type::now() + options.connect_timeout;
  if (options.trusted_pem) {
    error_code ec;
    tls_.add_certificate_authority(asio::buffer(*options.trusted_pem), ec);
    if (ec) throw bbs_error("無法讀取為 " + where_ + " 指定的信任憑證（" + ec.message() + "）");
  } else {
    trust_system_roots(tls_.native_handle());
  }
  auto& tls_stream = ws_.next_layer();
  // On the stream, not the context: the stream took the context's settings when it was made.
  tls_stream.set_verify_mode(ssl::verify_peer);
  SSL* native = tls_stream.native_handle();
  // TLS 1.2 at least, also where the system's OpenSSL configuration allows the
  // older versions, which are broken.
  if (SSL_set_min_proto_version(native, TLS1_2_VERSION) != 1) throw bbs_error("無法為 " + where_ + " 設定 TLS");
  // The certificate must name the host; OpenSSL's own check reports a mismatch
  // in the verify result. SNI takes names only, never an address (RFC 6066).
  bool set_up = is_ip_literal(options.host)
                    ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), options.host.c_str()) == 1
                    : SSL_set1_host(native, options.host.c_str()) == 1 &&
                          SSL_set_tlsext_host_name(native, options.host.c_str()) == 1;
  if (!set_up) throw bbs_error("無法為 " + where_ + " 設定 TLS");

  connect(resolve(options.host, options.port, deadline, options.lookup), deadline);
  step("建立 TLS 加密連線", [&] {
    tls_stream.async_handshake(ssl::stream_base::client, [this](error_code ec) { step_result_ = ec; });
  }, deadline);

  ws_.set_option(websocket::stream_base::decorator([options](websocket::request_type& request) {
    request.set(beast::http::field::origin, options.origin);
    request.set(beast::http::field::user_agent, options.user_agent);
  }));
  ws_.binary(true);  // the service drops text messages
  // The limit is in_'s. Beast's own check would fail the connection with a
  // closing handshake, whose error, if any, hides why.
  ws_.read_message_max(0);
  std::string host_header = options.host + (options.port == "443" ? "" : ":" + options.port);
  step("開啟 WebSocket", [&] {
    ws_.async_handshake(host_header, options.path, [this](error_code ec) { step_result_ = ec; });
  }, deadline);
}

websocket_transport::~websocket_transport() {
  if (!broken_ && ws_.is_open()) close_politely();
  abandon();
}

// Tells the service that the link ends on purpose. Bounded: a service that does
// not answer the close frame is simply cut off.
void websocket_transport::close_politely() noexcept {
  try {
    step_result_.reset();
    ws_.async_close(websocket::close_code::normal, [this](error_code ec) { step_result_ = ec; });
    run_until([this] { return step_result_.has_value(); }, clock_type::now() + close_timeout, false);
  } catch (...) {
    // The connection is cut off below either way.
  }
}

void websocket_transport::connect(const std::vector<net_address>& addresses, clock_type::time_point deadline) {
  auto& socket = beast::get_lowest_layer(ws_).socket();
  std::string last_error = "沒有可連線的位址";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto now = clock_type::now();
    if (now >= deadline) break;
    const auto attempt_deadline = now + (deadline - now) / static_cast<long>(addresses.size() - i);
    step_result_.reset();
    beast::get_lowest_layer(ws_).async_connect(to_endpoint(addresses[i]), [this](error_code ec) { step_result_ = ec; });
    bool finished = false;
    try {
      finished = run_until([this] { return step_result_.has_value(); }, attempt_deadline, true);
    } catch (...) {
      abandon();
      throw;
    }
    if (finished && !*step_result_) {
      // As over telnet: keys are not held back for an earlier one's acknowledgement.
      error_code ignored;
      socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
      return;
    }
    last_error = addresses[i].text();
    if (finished) last_error.append(" 無法連線（").append(step_result_->message()).append("）");
    else last_error.append(" 逾時沒有回應");
    // Closing cancels a connect still under way; its handler runs before the next.
    error_code ignored;
    socket.close(ignored);
    run_until([this] { return step_result_.has_value(); }, clock_type::now() + close_timeout, false);
  }
  abandon();
  // The address tried last and why; the caller names the service.
  throw bbs_error(last_error.append("；請檢查網路連線後再試"));
}

void websocket_transport::abandon() {
  error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
  // Let the cancelled operations finish while everything they touch is alive.
  io_.restart();
  io_.run_for(std::chrono::seconds(1));
}

void websocket_transport::step(const char* what, const std::function<void()>& start, clock_type::time_point deadline) {
  step_result_.reset();
  start();
  bool finished = false;
  try {
    finished = run_until([this] { return step_result_.has_value(); }, deadline, true);
  } catch (...) {
    abandon();
    throw;
  }
  if (!finished) {
    abandon();
    throw bbs_error("與 " + where_ + " " + what + "逾時；請檢查網路連線後再試");
  }
  if (*step_result_) {
    error_code ec = *step_result_;
    abandon();
    fail(what, ec);
  }
}

void websocket_transport::fail(const char* what, const error_code& ec) {
  long verify = SSL_get_verify_result(ws_.next_layer().native_handle());
  if (ec.category() == asio::error::get_ssl_category() && verify != X509_V_OK) {
    throw bbs_error(where_ + " 的憑證無法驗證（" + X509_verify_cert_error_string(verify) + "），拒絕連線");
  }
  throw bbs_error("無法與 " + where_ + " " + what + "（" + ec.message() + "）");
}

bool websocket_transport::run_until(const std::function<bool()>& done, clock_type::time_point deadline,
                                    bool watch_interrupt) {
  if (watch_interrupt) throw_if_interrupted();
  if (done()) return true;
  std::optional<interrupt_watch> wake;
  if (watch_interrupt) wake.emplace(io_);
  bool timed_out = false;
  bool woken = false;
  asio::steady_timer timer(io_, deadline);
  timer.async_wait([&timed_out](error_code ec) { timed_out = !ec; });
  auto watch = [&] {
    if (wake && wake->active()) wake->async_wait([&woken](bool ready) { woken = ready; });
  };
  watch();
  io_.restart();
  bool ctrl_c = false;
  while (!done() && !timed_out) {
    if (woken) {
      woken = false;
      try {
        take_wake_up();
      } catch (const interrupted&) {
        ctrl_c = true;
        break;
      }
      watch();  // a wake-up that outlived its interrupt: taken, so wait on
      continue;
    }
    if (io_.run_one() == 0) io_.restart();
  }
  // The two local waits must complete before their captures go away.
  timer.cancel();
  if (wake) wake->cancel();
  io_.restart();
  io_.poll();
  if (ctrl_c) throw interrupted();
  if (watch_interrupt) throw_if_interrupted();
  return done();
}

void websocket_transport::write(std::string_view data) {
  if (broken_) throw bbs_error("與 " + where_ + " 的連線已經關閉");
  throw_if_interrupted();  // before anything is sent, the connection stays as it was
  step_result_.reset();
  // Straight from the caller's bytes, which may be a password: no copy of ours
  // is kept. Beast masks the frame in a buffer of its own (see the README).
  // The write never outlives this call: it finishes, or the connection is cut.
  ws_.async_write(asio::buffer(data.data(), data.size()), [this](error_code ec, std::size_t) { step_result_ = ec; });
  auto deadline = clock_type::now() + write_timeout;
  bool interrupted_meanwhile = false;
  bool finished = false;
  for (;;) {
    try {
      finished = run_until([this] { return step_result_.has_value(); }, deadline, !interrupted_meanwhile);
      break;
    } catch (const interrupted&) {
      // Half a message would leave nothing to log out with: the rest gets a
      // moment to go out, then the connection is given up.
      interrupted_meanwhile = true;
      deadline = std::min(deadline, clock_type::now() + write_grace);
    }
  }
  if (!finished) {
    broken_ = true;
    abandon();
    if (interrupted_meanwhile) throw interrupted();
    throw bbs_error(where_ + " 不再接收輸入；請檢查網路連線");
  }
  if (*step_result_) {
    broken_ = true;
    throw bbs_error("與 " + where_ + " 的連線中斷了（" + step_result_->message() + "）");
  }
  if (interrupted_meanwhile) throw interrupted();
}

std::optional<std::string> websocket_transport::read(std::chrono::milliseconds wait) {
  auto deadline = clock_type::now() + wait;
  for (;;) {
    if (broken_) throw bbs_error("與 " + where_ + " 的連線已經關閉");
    // A read cut short by a time-out or Ctrl-C stays in flight, and what it brings
    // (perhaps while a write ran the loop) is picked up next time.
    if (!reading_ && !read_result_) {
      reading_ = true;
      ws_.async_read(in_, [this](error_code ec, std::size_t) {
        read_result_ = ec;
        reading_ = false;
      });
    }
    if (!run_until([this] { return read_result_.has_value(); }, deadline, true)) return std::nullopt;
    error_code ec = *read_result_;
    read_result_.reset();
    if (ec) {
      broken_ = true;
      in_.consume(in_.size());
      if (ec == websocket::error::buffer_overflow) {
        throw bbs_error("來自 " + where_ + " 的一則訊息超過 " + std::to_string(max_message_bytes >> 20) +
                        " MiB（PTT 的畫面不過幾 KB），不像是 PTT 送來的；已中斷連線");
      }
      if (ec == websocket::error::closed || ec == asio::error::eof || ec == ssl::error::stream_truncated)
        throw bbs_error("PTT 關閉了連線");
      throw bbs_error("與 " + where_ + " 的連線中斷了（" + ec.message() + "）");
    }
    std::string data = beast::buffers_to_string(in_.data());
    in_.consume(in_.size());
    if (!data.empty()) return data;
  }
}

}  // namespace

std::string websocket_options::default_user_agent() { return std::string("Quorrel/").append(quorrel_version); }

std::unique_ptr<transport> connect_websocket(const websocket_options& options) {
  return std::make_unique<websocket_transport>(options);
}
