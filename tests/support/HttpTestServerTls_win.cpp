/*
 * Windows builds have no TLS library here, so each call throws.
 */
#include "HttpTestServerTls.h"

#include <stdexcept>

namespace test_support {

std::unique_ptr<TlsServer> MakeTlsServer() {
  throw std::runtime_error("HttpTestServer: TLS test servers need OpenSSL");
}

}  // namespace test_support
