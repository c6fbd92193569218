// The certificate authorities that the system trusts, for the TLS link.
#pragma once

#include <openssl/ssl.h>

// Makes `context` trust what the system trusts: OpenSSL's default store
// (Debian's ca-certificates) on POSIX, Windows' own ROOT store on Windows.
// Throws bbs_error, saying what to do, when there is nothing to trust.
void trust_system_roots(SSL_CTX* context);
