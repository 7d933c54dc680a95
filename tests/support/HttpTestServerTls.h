// The TLS side of HttpTestServer: a throwaway self-signed certificate for 127.0.0.1 and
// localhost, and the server half of each connection's handshake. OpenSSL on Linux; the Windows
// build has no TLS library for it, so TLS test cases are Linux-only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "LoopbackSocket.h"

namespace test_support {

// One TLS connection over an accepted socket; Read and Write answer like recv and send.
class TlsSession {
 public:
  virtual ~TlsSession() = default;
  // Decrypted bytes are waiting, so the next Read needs no poll of the socket.
  virtual bool Buffered() const = 0;
  virtual long Read(char* buffer, size_t size) = 0;
  virtual long Write(const char* data, size_t size) = 0;
  // Sends close_notify; the socket stays open.
  virtual void Close() = 0;
};

class TlsServer {
 public:
  virtual ~TlsServer() = default;
  virtual const std::string& CertificatePem() const = 0;
  // The server side of a handshake on `socket`; null when the handshake fails.
  virtual std::unique_ptr<TlsSession> Accept(loopback::Socket socket) = 0;
};

// A fresh certificate and key; throws std::runtime_error when that fails, and always on Windows.
std::unique_ptr<TlsServer> MakeTlsServer();

}  // namespace test_support
