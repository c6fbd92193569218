/*
 * Runs the far end of a TLS WebSocket connection on loopback, with certificates generated in
 * memory. A test makes a certificate, hands it to the server, and connects with options that carry
 * the server's port and the PEM to trust. The constructor is listening before its thread starts,
 * so a client may connect at once. The thread then takes one connection through the handshake and
 * upgrade, noting what the client sent, and runs the script.
 */
#include "tests/client/link/wss_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <boost/beast/http.hpp>
#include <memory>
#include <stdexcept>

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

std::string to_pem(const std::function<int(BIO*)>& write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (write(bio.get()) != 1) throw std::runtime_error("cannot write PEM");
  // The pointer refers to memory the BIO still owns, so the bytes are copied out before it is
  // freed.
  char* data = nullptr;
  long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

certificate make_certificate(const char* subject_alt_name) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  // Certificates share one name, so a fresh serial tells them apart.
  static long serial = 1;
  // Versions count from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Quorrel test"), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  const std::pair<int, const char*> extensions[] = {{NID_subject_alt_name, subject_alt_name},
                                                    {NID_basic_constraints, "critical,CA:TRUE"}};
  for (auto [nid, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  // The signature covers every field set above, so signing comes last.
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
  return {to_pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); }),
          to_pem([&](BIO* b) {
            return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
          })};
}

wss_server::wss_server(const certificate& cert, std::function<void(server_stream&)> script, int receive_buffer,
                       const std::function<void(SSL_CTX*)>& tls_setup)
    : tls_(asio::ssl::context::tls_server), acceptor_(io_) {
  const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), 0);
  acceptor_.open(where.protocol());
  // Accepted sockets inherit this size from the listener.
  if (receive_buffer > 0) acceptor_.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
  acceptor_.bind(where);
  acceptor_.listen();
  tls_.use_certificate_chain(asio::buffer(cert.cert_pem));
  tls_.use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem);
  // Runs before the thread creates its TLS stream, which takes its settings from the context.
  if (tls_setup) tls_setup(tls_.native_handle());
  thread_ = std::thread([this, script = std::move(script)] {
    try {
      server_stream ws(acceptor_.accept(), tls_);
      ws.next_layer().handshake(asio::ssl::stream_base::server);
      const char* name = SSL_get_servername(ws.next_layer().native_handle(), TLSEXT_NAMETYPE_host_name);
      // The name is null when the client sent no SNI, and a string cannot be assigned from null.
      sni = name ? name : "";
      beast::flat_buffer buffer;
      beast::http::request<beast::http::string_body> request;
      // The upgrade request is read by hand so that its headers can be kept, then passed to
      // accept() to answer.
      beast::http::read(ws.next_layer(), buffer, request);
      origin = request[beast::http::field::origin];
      user_agent = request[beast::http::field::user_agent];
      target = request.target();
      ws.accept(request);
      script(ws);
    } catch (const std::exception& e) {
      // An exception leaving the thread would terminate the process, so its text is kept instead,
      // including when the client breaks off the handshake.
      failure = e.what();
    }
  });
}

websocket_options options_for(const wss_server& server, const std::string& host, const std::string& trusted) {
  websocket_options options;
  options.host = host;
  options.port = server.port();
  options.trusted_pem = trusted;
  options.connect_timeout = std::chrono::seconds(60);  // only a broken transport takes this long
  return options;
}
