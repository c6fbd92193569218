// The WebSocket transport against a TLS WebSocket server on 127.0.0.1 with a
// certificate made for the test.
#include "client/link/websocket_transport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "client/errors.h"
#include "client/interrupt.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

struct certificate {
  std::string cert_pem;
  std::string key_pem;
};

// Runs one of OpenSSL's PEM writers, which return 1 on success, on a memory BIO. The text is
// copied out because the BIO owns the bytes and frees them on return.
std::string to_pem(const std::function<int(BIO*)>& write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (write(bio.get()) != 1) throw std::runtime_error("cannot write PEM");
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// A self-signed certificate for the names in `subject_alt_name`, made afresh so
// that no key is ever committed.
certificate make_certificate(const char* subject_alt_name) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // Every certificate carries the same subject and issuer name, so the serial number, along with a
  // fresh key, tells them apart.
  static long serial = 1;
  // The field counts from zero: 2 means X.509 version 3, the one that has extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Valid from an hour ago until a day from now, which leaves room for a clock that is slightly
  // off.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quorrel test"), -1,
                             -1, 0);
  // Issuer and subject are the same name, and the certificate is signed below with its own key, so
  // it can serve as its own trust anchor.
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {{NID_subject_alt_name, subject_alt_name},
                                                    {NID_basic_constraints, "critical,CA:TRUE"}};
  for (auto [nid, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy, so the extension made here is still ours to free.
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's size, so only 0 means failure.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
  return {to_pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); }),
          to_pem([&](BIO* b) {
            return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
          })};
}

using server_stream = websocket::stream<beast::ssl_stream<tcp::socket>>;

struct error_code_holder {  // filled in by the server thread
  beast::error_code value;
};

// Serves one connection on its own thread: TLS, the upgrade request, then `script`.
class wss_server {
 public:
  // Port 0 lets the system pick a free port. The acceptor is already listening when the
  // constructor returns, so a client may connect before the thread reaches accept().
  wss_server(const certificate& cert, std::function<void(server_stream&)> script)
      : tls_(asio::ssl::context::tls_server), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    tls_.use_certificate_chain(asio::buffer(cert.cert_pem));
    tls_.use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
    thread_ = std::thread([this, script = std::move(script)] {
      try {
        server_stream ws(acceptor_.accept(), tls_);
        ws.next_layer().handshake(asio::ssl::stream_base::server);
        // Null when the client named no host in its TLS greeting; that is kept as an empty string.
        const char* name = SSL_get_servername(ws.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name);
        sni = name ? name : "";
        beast::flat_buffer buffer;
        beast::http::request<beast::http::string_body> request;
        // The upgrade request is read by hand so that its headers can be checked. The accept below
        // then takes this request instead of waiting for another one.
        beast::http::read(ws.next_layer(), buffer, request);
        origin = request[beast::http::field::origin];
        user_agent = request[beast::http::field::user_agent];
        target = request.target();
        ws.accept(request);
        script(ws);
      } catch (const std::exception& e) {
        // An exception leaving the thread would end the whole test program, so it is kept as text
        // for the test to compare.
        failure = e.what();
      }
    });
  }
  ~wss_server() { finish(); }
  void finish() {
    // The join also makes what the server thread wrote visible to the test. The joinable() check
    // lets the destructor call this again after a test already has.
    if (thread_.joinable()) thread_.join();
  }
  std::string port() const { return std::to_string(acceptor_.local_endpoint().port()); }

  // Filled in by the server thread; read them after finish().
  std::string sni, origin, user_agent, target, failure;

 private:
  // Must stay ahead of acceptor_, which is constructed from it.
  asio::io_context io_;
  asio::ssl::context tls_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// `host` is the name the certificate is judged against, and `trusted` holds the PEM text the
// client accepts as its root, so a test can make either one fail alone.
websocket_options options_for(const wss_server& server, const std::string& host, const std::string& trusted) {
  websocket_options options;
  options.host = host;
  options.port = server.port();
  options.trusted_pem = trusted;
  options.connect_timeout = 10s;
  return options;
}

TEST(WebSocketTransport, TalksInBinaryMessagesWithTheWebTerminalsOrigin) {
  // The test connects by name because TLS server names are host names, not addresses; the check of
  // sni below depends on it.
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
    // close() sends the close frame and then waits for the client's answer, so an empty failure
    // also shows that the client finished the closing handshake.
    ws.close(websocket::close_code::normal);
  });
  auto connection = connect_websocket(options_for(server, "localhost", cert.cert_pem));
  connection->write("tester,\r");
  EXPECT_EQ(connection->read(10s), "\xff\xfd\x18hello");
  EXPECT_THROW(connection->read(10s), bbs_error);  // closed by the server
  // `received` and `binary` are written on the server thread as well, so they too are read only
  // after this.
  server.finish();
  EXPECT_EQ(server.failure, "");
  EXPECT_EQ(received, "tester,\r");
  EXPECT_TRUE(binary);
  EXPECT_EQ(server.origin, "https://term.ptt.cc");
  EXPECT_EQ(server.user_agent, websocket_options::default_user_agent());
  // The comparison above only shows that the default was sent; this one pins how it begins.
  EXPECT_EQ(server.user_agent.rfind("Quorrel/", 0), 0u);
  EXPECT_EQ(server.target, "/bbs");
  EXPECT_EQ(server.sni, "localhost");
}

TEST(WebSocketTransport, RefusesACertificateItCannotTrust) {
  // Each example breaks one thing only. In the first the name matches, but the trusted certificate
  // is another one with the same names and a different key. In the second the served certificate
  // is itself trusted, but it names another host.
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
    // The script is empty because the client should give up during the TLS handshake. The server's
    // failure is not compared, as a broken handshake is expected there.
    wss_server server(served, [](server_stream&) {});
    try {
      connect_websocket(options_for(server, e.host, trusted));
      ADD_FAILURE() << "connected anyway";
    } catch (const bbs_error& error) {
      // The message has to mention the certificate, or a refused connection or a time-out would
      // pass as well.
      EXPECT_NE(std::string(error.what()).find("certificate"), std::string::npos) << error.what();
    }
    server.finish();
  }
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
    // Sets the time-out apart from other failures to connect, which throw the same type.
    EXPECT_NE(std::string(e.what()).find("in time"), std::string::npos) << e.what();
  }
}

TEST(WebSocketTransport, CtrlCEndsAWaitAndTheConnectionStaysUsable) {
  certificate cert = make_certificate("IP:127.0.0.1");
  // Echoes one message. Until the client writes, nothing is sent, so the long read below can end
  // early only through the interrupt.
  wss_server server(cert, [](server_stream& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);  // sent after the interrupt
    ws.binary(true);
    ws.write(buffer.data());
  });
  auto connection = connect_websocket(options_for(server, "127.0.0.1", cert.cert_pem));
  sigint_catcher catcher;
  std::thread presser([] {
    std::this_thread::sleep_for(50ms);
    raise_interrupt();
  });
  EXPECT_THROW(connection->read(60s), interrupted);
  presser.join();
  // Catching here reports a lost connection with its message and still lets the server's own
  // failure be checked.
  try {
    connection->write("bye");
    EXPECT_EQ(connection->read(10s), "bye");
  } catch (const bbs_error& e) {
    ADD_FAILURE() << e.what();
  }
  server.finish();
  EXPECT_EQ(server.failure, "");
}

TEST(WebSocketTransport, ClosingTheLinkSendsACloseFrame) {
  certificate cert = make_certificate("IP:127.0.0.1");
  std::string received;
  error_code_holder end;
  // Starts as none, so a close that carried no code cannot pass for a normal one.
  std::uint16_t code = websocket::close_code::none;
  wss_server server(cert, [&](server_stream& ws) {
    beast::flat_buffer buffer;
    ws.read(buffer);
    received = beast::buffers_to_string(buffer.data());
    // The overload with an error code is used because the close frame ends this read with
    // error::closed, which would otherwise be thrown and skip the next line. reason() then holds
    // the code the client sent.
    ws.read(buffer, end.value);
    code = ws.reason().code;
  });
  {
    // The block destroys the connection, which is what sends the close frame. It has to end before
    // finish(), since the server thread sits in its second read until then.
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

TEST(WebSocketTransport, CtrlCEndsAWriteThatTheServiceDoesNotTake) {
  certificate cert = make_certificate("IP:127.0.0.1");
  std::promise<void> done;
  // Shared because the script is stored in a std::function, which needs a copyable callable, and a
  // plain future can only be moved.
  std::shared_future<void> finished = done.get_future().share();
  // Never reads. Ctrl-C comes once the write is under way, its first bytes
  // here: a Ctrl-C before the write would leave the connection as it was.
  wss_server server(cert, [finished](server_stream& ws) {
    while (ws.next_layer().next_layer().available() == 0) std::this_thread::sleep_for(1ms);
    raise_interrupt();
    finished.wait();
  });
  auto connection = connect_websocket(options_for(server, "127.0.0.1", cert.cert_pem));
  // In place before the write starts; the server raises the interrupt only after bytes of that
  // write arrive, so it cannot come too early.
  sigint_catcher catcher;
  // Far more than the socket buffers hold: without Ctrl-C this waits 30 s.
  EXPECT_THROW(connection->write(std::string(64 << 20, 'x')), interrupted);
  EXPECT_THROW(connection->write("q"), bbs_error);  // half a message went out: given up
  // Releases the server thread, which keeps the connection open until now; finish() before this
  // would wait forever.
  done.set_value();
  server.finish();
}

// A SIGINT that lands on another thread (one that a library started) can write
// its wake-up byte after the interrupt was taken: a wait must not spin on it.
TEST(WebSocketTransport, AWakeUpThatOutlivedItsInterruptIsTaken) {
  certificate cert = make_certificate("IP:127.0.0.1");
  std::promise<void> done;
  std::shared_future<void> finished = done.get_future().share();
  wss_server server(cert, [finished](server_stream&) { finished.wait(); });
  auto connection = connect_websocket(options_for(server, "127.0.0.1", cert.cert_pem));
  sigint_catcher catcher;
  // Opening the /proc entry of a pipe's reading end for writing gives a writing end of the same
  // pipe, so the test can plant a byte with no interrupt behind it.
  const std::string wake_path = "/proc/self/fd/" + std::to_string(interrupt_wake_fd());
  const int late = ::open(wake_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(late, 0);
  ASSERT_EQ(::write(late, "x", 1), 1);
  ::close(late);
  // No interrupt is pending, so the stray byte must not throw; the read comes back empty, as after
  // any quiet wait.
  EXPECT_EQ(connection->read(50ms), std::nullopt);
  // A time-out of 0 makes poll look without waiting, and a result of 0 means no byte is left to
  // read.
  pollfd wake{interrupt_wake_fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&wake, 1, 0), 0);  // taken, so the next wait blocks again
  done.set_value();
  server.finish();
}

}  // namespace
