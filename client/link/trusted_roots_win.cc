/*
 * Copies the certificates of the Windows ROOT store into the OpenSSL context's store. Those that
 * OpenSSL cannot parse or add are passed over; adding none at all is an error.
 */
#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509.h>

#include <string>

#include "client/errors.h"
#include "client/link/trusted_roots.h"
#include "client/system_text.h"

void trust_system_roots(SSL_CTX* context) {
  // The certificates of the user's "Trusted Root Certification Authorities",
  // which include the machine's.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                   CERT_SYSTEM_STORE_CURRENT_USER | CERT_STORE_READONLY_FLAG, L"ROOT");
  if (!store) {
    throw bbs_error(std::string("無法讀取 Windows 信任的憑證（")
                        .append(system_error_text(static_cast<int>(GetLastError())))
                        .append("）"));
  }
  // Still owned by the context, so it is not freed here.
  X509_STORE* trusted = SSL_CTX_get_cert_store(context);
  int added = 0;
  // Each call frees the certificate passed to it, so leaving the loop early would leak the current
  // one.
  for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(store, nullptr); certificate;
       certificate = CertEnumCertificatesInStore(store, certificate)) {
    // d2i_X509 advances the pointer it is given, hence a separate variable.
    const unsigned char* der = certificate->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(certificate->cbCertEncoded));
    if (!x509) continue;  // one OpenSSL cannot read is one it cannot trust either
    if (X509_STORE_add_cert(trusted, x509) == 1) ++added;
    // The store keeps its own reference.
    X509_free(x509);
  }
  CertCloseStore(store, 0);
  if (added == 0) throw bbs_error("Windows 沒有任何可信任的根憑證，無法檢查服務的憑證；請執行 Windows Update");
}
