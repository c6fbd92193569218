// The WebSocket transport against a TLS WebSocket server on 127.0.0.1 with a
// certificate made for the test.
#include "client/link/websocket_transport.h"

#include <gtest/gtest.h>
#include <openssl/conf.h>
#include <openssl/ssl.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>

#include "client/errors.h"
#include "tests/client/link/wss_server.h"
#include "tests/temp_dir.h"
#include "util/interrupt.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// How long a wait for what surely comes may take: only a broken transport
// waits this long, however slow the machine.
constexpr auto hang_guard = 60s;

struct error_code_holder {  // filled in by the server thread
  beast::error_code value;
};

TEST(WebSocketTransport, TalksInBinaryMessagesWithTheWebTerminalsOrigin) {
  certificate cert = make_certificate("DNS:localhost,IP:127.0.0.1");
  std::string received;
  bool binary = false;
  wss_server server(cert, [&](server_stream& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    received = beast::buffers_to_string(buffer.data());
    binary = ws.got_binary();
    ws.binary(true);
    ws.write(asio::buffer(std::string("\xff\xfd\x18hello")));
    ws.close(websocket::close_code::normal);
  });
  auto connection = connect_websocket(options_for(server, "localhost", cert.cert_pem));
  connection->write("tester,\r");
  EXPECT_EQ(connection->read(hang_guard), "\xff\xfd\x18hello");
  EXPECT_THROW(connection->read(hang_guard), bbs_error);  // closed by the server
  server.finish();
  EXPECT_EQ(server.failure, "");
  EXPECT_EQ(received, "tester,\r");
  EXPECT_TRUE(binary);
  EXPECT_EQ(server.origin, "https://term.ptt.cc");
  EXPECT_EQ(server.user_agent, websocket_options::default_user_agent());
  EXPECT_EQ(server.user_agent.rfind("Quorrel/", 0), 0u);
  EXPECT_EQ(server.target, "/bbs");
  EXPECT_EQ(server.sni, "localhost");
}

TEST(WebSocketTransport, RefusesACertificateItCannotTrust) {
  struct example {
    const char* what;
    std::string server_names, trusted_names, host;
  } examples[] = {
      {"signed by nobody we trust", "IP:127.0.0.1", "IP:127.0.0.1", "127.0.0.1"},
      {"made for another host", "DNS:other.example", "", "127.0.0.1"},
  };
  for (const auto& e : examples) {
    SCOPED_TRACE(e.what);
    certificate served = make_certificate(e.server_names.c_str());
    // An empty trusted_names means the served certificate itself is trusted.
    std::string trusted = e.trusted_names.empty() ? served.cert_pem : make_certificate(e.trusted_names.c_str()).cert_pem;
    wss_server server(served, [](server_stream&) {});
    try {
      connect_websocket(options_for(server, e.host, trusted));
      ADD_FAILURE() << "connected anyway";
    } catch (const bbs_error& error) {
      EXPECT_NE(std::string(error.what()).find("的憑證無法驗證"), std::string::npos) << error.what();
    }
    server.finish();
  }
}

// A system whose OpenSSL configuration allows TLS 1.0 and 1.1 again (a lowered
// security level), as an administrator may set it up for an old server.
void allow_old_tls_system_wide() {
  const std::string config = own_temp_dir() + "/openssl.cnf";
  std::ofstream(config) << "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                           "[tls]\nMinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n";
  OPENSSL_init_ssl(0, nullptr);
  if (CONF_modules_load_file(config.c_str(), nullptr, 0) != 1) throw std::runtime_error("cannot load " + config);
}

void tls_1_1_only(SSL_CTX* context) {
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_min_proto_version(context, TLS1_1_VERSION);
  SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
}

// The version a client that OpenSSL's settings alone govern agrees on with
// the server at `port`, or none.
std::optional<std::string> plain_client_version(const std::string& port) {
  asio::io_context io;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  asio::ssl::stream<tcp::socket> stream(io, tls);
  beast::error_code ec;
  stream.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))}, ec);
  if (!ec) stream.handshake(asio::ssl::stream_base::client, ec);
  if (ec) return std::nullopt;
  return SSL_get_version(stream.native_handle());
}

// The floor holds whatever the system's configuration says. In a process of
// its own, since the configuration is the whole process's; it ends with
// _Exit, since exit() would tear OpenSSL down under the server's thread.
TEST(WebSocketTransport, RefusesAServerOfTls1_1EvenWhereTheSystemAllowsIt) {
  EXPECT_EXIT(
      {
        allow_old_tls_system_wide();
        certificate cert = make_certificate("IP:127.0.0.1");
        {
          // The server and the configuration work: OpenSSL alone would speak TLS 1.1.
          wss_server server(cert, [](server_stream&) {}, 0, tls_1_1_only);
          const std::optional<std::string> version = plain_client_version(server.port());
          if (version != "TLSv1.1") {
            std::fprintf(stderr, "the test's own client got %s\n", version.value_or("no connection").c_str());
            std::_Exit(2);
          }
        }
        wss_server server(cert, [](server_stream&) {}, 0, tls_1_1_only);
        try {
          connect_websocket(options_for(server, "127.0.0.1", cert.cert_pem));
          std::fprintf(stderr, "connected over TLS 1.1\n");
          std::_Exit(1);
        } catch (const bbs_error& refused) {
          std::fprintf(stderr, "%s\n", refused.what());
          std::_Exit(0);
        }
      },
      ::testing::ExitedWithCode(0), "無法與 127\\.0\\.0\\.1:[0-9]+ 建立 TLS 加密連線（.*protocol");
}

// One message of the longest size passes whole; one byte more is refused,
// saying why, and the connection is given up.
TEST(WebSocketTransport, AMessageOverTheLimitIsRefusedSayingSo) {
  certificate cert = make_certificate("IP:127.0.0.1");
  wss_server server(cert, [](server_stream& ws) {
    ws.binary(true);
    ws.write(asio::buffer(std::string(max_message_bytes, 'a')));
    ws.write(asio::buffer(std::string(max_message_bytes + 1, 'b')));  // ends when the client goes
  });
  auto connection = connect_websocket(options_for(server, "127.0.0.1", cert.cert_pem));
  std::optional<std::string> longest = connection->read(10s);
  ASSERT_TRUE(longest);
  EXPECT_EQ(*longest, std::string(max_message_bytes, 'a'));
  try {
    auto got = connection->read(10s);
    ADD_FAILURE() << "read a message over the limit " << (got ? got->size() : 0);
  } catch (const bbs_error& refused) {
    EXPECT_EQ(std::string(refused.what()), "來自 127.0.0.1:" + server.port() +
                                               " 的一則訊息超過 1 MiB（PTT 的畫面不過幾 KB），不像是 PTT 送來的；已中斷連線");
  }
  EXPECT_THROW(connection->read(10ms), bbs_error);
  connection.reset();  // lets the server's write end
}

TEST(WebSocketTransport, AServerThatNeverAnswersIsATimeOut) {
  // The kernel completes the TCP handshake for a listener that never accepts,
  // so the wait is for TLS.
  asio::io_context io;
  tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  websocket_options options;
  options.host = "127.0.0.1";
  options.port = std::to_string(silent.local_endpoint().port());
  options.trusted_pem = make_certificate("IP:127.0.0.1").cert_pem;
  options.connect_timeout = 200ms;
  try {
    connect_websocket(options);
    FAIL() << "connected anyway";
  } catch (const bbs_error& e) {
    EXPECT_NE(std::string(e.what()).find("逾時"), std::string::npos) << e.what();
  }
}

TEST(WebSocketTransport, ClosingTheLinkSendsACloseFrame) {
  certificate cert = make_certificate("IP:127.0.0.1");
  std::string received;
  error_code_holder end;
  std::uint16_t code = websocket::close_code::none;
  wss_server server(cert, [&](server_stream& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    received = beast::buffers_to_string(buffer.data());
    ws.read(buffer, end.value);
    code = ws.reason().code;
  });
  {
    auto connection = connect_websocket(options_for(server, "127.0.0.1", cert.cert_pem));
    connection->write("bye");
    EXPECT_EQ(connection->read(20ms), std::nullopt);  // a read still under way when it closes
  }
  server.finish();
  EXPECT_EQ(server.failure, "");
  EXPECT_EQ(received, "bye");
  EXPECT_EQ(end.value, websocket::error::closed) << end.value.message();
  EXPECT_EQ(code, std::uint16_t{websocket::close_code::normal});
}

// A SIGINT that lands on another thread (one that a library started) can write
// its wake-up byte after the interrupt was taken: a wait must not spin on it.
TEST(WebSocketTransport, AWakeUpThatOutlivedItsInterruptIsTaken) {
  certificate cert = make_certificate("IP:127.0.0.1");
  std::promise<void> done;
  std::shared_future<void> finished = done.get_future().share();
  wss_server server(cert, [finished](server_stream&) { finished.wait(); });
  auto connection = connect_websocket(options_for(server, "127.0.0.1", cert.cert_pem));
  interrupt_catcher catcher;
  const std::string wake_path = "/proc/self/fd/" + std::to_string(static_cast<int>(interrupt_wake_object()));
  const int late = ::open(wake_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(late, 0);
  ASSERT_EQ(::write(late, "x", 1), 1);
  ::close(late);
  EXPECT_EQ(connection->read(50ms), std::nullopt);
  pollfd wake{static_cast<int>(interrupt_wake_object()), POLLIN, 0};
  EXPECT_EQ(::poll(&wake, 1, 0), 0);  // taken, so the next wait blocks again
  done.set_value();
  server.finish();
}

}  // namespace
