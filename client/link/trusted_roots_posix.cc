/*
 * Points an OpenSSL context at the library's default certificate locations and reports a failure
 * with OpenSSL's own reason.
 */
#include <openssl/err.h>

#include <string>

#include "client/errors.h"
#include "client/link/trusted_roots.h"

void trust_system_roots(SSL_CTX* context) {
  if (SSL_CTX_set_default_verify_paths(context) == 1) return;
  char reason[256];
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  throw bbs_error(std::string("無法讀取這台電腦信任的憑證（").append(reason).append("）；請安裝 ca-certificates"));
}
