// The only file that includes Boost.Beast, to keep build times down.
#include "client/link/websocket_transport.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <system_error>

#include "client/errors.h"
#include "client/interrupt.h"
#include "client/version.h"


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
  beast::flat_buffer in_;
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
    if (ec) throw bbs_error("the trusted certificates given for " + where_ + " cannot be read: " + ec.message());
  } else {
    error_code ec;
    tls_.set_default_verify_paths(ec);
    if (ec) throw bbs_error("cannot read this system's trusted certificates (install ca-certificates): " + ec.message());
  }
  auto& tls_stream = ws_.next_layer();
  // On the stream, not the context: the stream took the context's settings when it was made.
  tls_stream.set_verify_mode(ssl::verify_peer);
  SSL* native = tls_stream.native_handle();
  // The certificate must name the host; OpenSSL's own check reports a mismatch
  // in the verify result. SNI takes names only, never an address (RFC 6066).
  bool set_up = is_ip_literal(options.host)
                    ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), options.host.c_str()) == 1
                    : SSL_set1_host(native, options.host.c_str()) == 1 &&
                          SSL_set_tlsext_host_name(native, options.host.c_str()) == 1;
  if (!set_up) throw bbs_error("cannot set up TLS for " + where_);

  connect(resolve(options.host, options.port, deadline, options.lookup), deadline);
  step("set up TLS with", [&] {
    tls_stream.async_handshake(ssl::stream_base::client, [this](error_code ec) { step_result_ = ec; });
  }, deadline);

  ws_.set_option(websocket::stream_base::decorator([options](websocket::request_type& request) {
    request.set(beast::http::field::origin, options.origin);
    request.set(beast::http::field::user_agent, options.user_agent);
  }));
  ws_.binary(true);  // the service drops text messages
  std::string host_header = options.host + (options.port == "443" ? "" : ":" + options.port);
  step("open a WebSocket with", [&] {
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
  std::string last_error = "no address";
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
    if (finished && !*step_result_) return;
    last_error = addresses[i].text().append(": ").append(finished ? step_result_->message() : "no answer in time");
    // Closing cancels a connect still under way; its handler runs before the next.
    error_code ignored;
    socket.close(ignored);
    run_until([this] { return step_result_.has_value(); }, clock_type::now() + close_timeout, false);
  }
  abandon();
  std::string message = "could not connect to ";
  message.append(where_).append(": ").append(last_error).append("; check the network connection and try again");
  throw bbs_error(message);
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
    throw bbs_error(std::string("could not ") + what + " " + where_ +
                    " in time; check the network connection and try again");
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
    throw bbs_error("the certificate of " + where_ + " could not be verified (" +
                    X509_verify_cert_error_string(verify) + "); refusing to connect");
  }
  throw bbs_error(std::string("could not ") + what + " " + where_ + ": " + ec.message());
}

bool websocket_transport::run_until(const std::function<bool()>& done, clock_type::time_point deadline,
                                    bool watch_interrupt) {
  if (watch_interrupt) throw_if_interrupted();
  if (done()) return true;
  std::optional<asio::posix::stream_descriptor> wake;
  if (watch_interrupt && interrupt_wake_fd() >= 0) {
    const int fd = ::dup(interrupt_wake_fd());  // the stream descriptor closes its own
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot watch for Ctrl-C");
    wake.emplace(io_, fd);
  }
  bool timed_out = false;
  bool woken = false;
  asio::steady_timer timer(io_, deadline);
  timer.async_wait([&timed_out](error_code ec) { timed_out = !ec; });
  auto watch = [&] {
    if (wake) wake->async_wait(asio::posix::descriptor_base::wait_read, [&woken](error_code ec) { woken = !ec; });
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
  if (broken_) throw bbs_error("the connection to " + where_ + " is closed");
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
    throw bbs_error("the service at " + where_ + " stopped taking input; check the network connection");
  }
  if (*step_result_) {
    broken_ = true;
    throw bbs_error("the connection to " + where_ + " was lost: " + step_result_->message());
  }
  if (interrupted_meanwhile) throw interrupted();
}

std::optional<std::string> websocket_transport::read(std::chrono::milliseconds wait) {
  auto deadline = clock_type::now() + wait;
  for (;;) {
    if (broken_) throw bbs_error("the connection to " + where_ + " is closed");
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
      if (ec == websocket::error::closed || ec == asio::error::eof || ec == ssl::error::stream_truncated)
        throw bbs_error("the service closed the connection");
      throw bbs_error("the connection to " + where_ + " was lost: " + ec.message());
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
