// A TLS WebSocket server on 127.0.0.1 for the transport's tests, with a
// certificate made for the test.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <functional>
#include <string>
#include <thread>

#include "client/link/websocket_transport.h"

struct certificate {
  std::string cert_pem;
  std::string key_pem;
};

// A self-signed certificate for the names in `subject_alt_name`, made afresh so
// that no key is ever committed.
certificate make_certificate(const char* subject_alt_name);

using server_stream =
    boost::beast::websocket::stream<boost::beast::ssl_stream<boost::asio::ip::tcp::socket>>;

// Serves one connection on its own thread: TLS (as `tls_setup` sets it up, if
// given), the upgrade request, then `script`.
class wss_server {
 public:
  // With `receive_buffer`, the connection's receive buffer is that small (and
  // the window it offers), set before listening.
  wss_server(const certificate& cert, std::function<void(server_stream&)> script, int receive_buffer = 0,
             const std::function<void(SSL_CTX*)>& tls_setup = {});
  ~wss_server() { finish(); }
  wss_server(const wss_server&) = delete;
  wss_server& operator=(const wss_server&) = delete;

  void finish() {
    if (thread_.joinable()) thread_.join();
  }
  std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }

  // Filled in by the server thread; read them after finish().
  std::string sni, origin, user_agent, target, failure;

 private:
  boost::asio::io_context io_;
  boost::asio::ssl::context tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

// Options that reach `server` as `host`, trusting the certificate `trusted`.
websocket_options options_for(const wss_server& server, const std::string& host, const std::string& trusted);
