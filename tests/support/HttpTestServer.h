// A small HTTP/1.1 server for tests: 127.0.0.1 only, port chosen by the system, ready when the
// constructor returns, stopped and joined by the destructor.
//
// The reply to each request is chosen by the test: a fixed reply per path (Route) or a handler
// that sees the request. A reply can stall, trickle its body, drop the connection early, ignore
// Range, be chunked or redirect. Every request is recorded (method, target, headers, body) so a
// test can assert exactly what a client sent.
//
// Threads: one accepting thread and one thread per connection. Handlers run on a connection
// thread. Every wait on a client is bounded (kClientTimeout) and the destructor cuts every wait
// short, so a test never hangs on the server.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackSocket.h"

namespace test_support {

class TlsServer;

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query, never decoded
  HttpHeaders headers;
  std::string body;  // from Content-Length or a chunked request body

  // Value of the first header with this name (any case); empty when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  std::string Path() const;  // the target without its query
};

struct HttpReply {
  int status = 200;
  std::string body;
  HttpHeaders headers;  // sent as given, after the status line

  // A 200 reply honours "Range: bytes=a-b" (also "a-" and "-n") with 206 and Content-Range, or
  // 416 when the range starts beyond the body; set this to answer 200 with the whole body.
  bool ignoreRange = false;
  bool omitContentLength = false;  // the body then ends when the connection closes
  size_t chunkSize = 0;            // > 0: Transfer-Encoding chunked, chunks of this size

  std::chrono::milliseconds stall{0};  // silence before the status line
  long long dropAfter = -1;            // close after this many body bytes (headers promise all)
  size_t slowBytes = 0;                // > 0: send the body this many bytes per slowInterval
  std::chrono::milliseconds slowInterval{0};

  static HttpReply Text(std::string body, int status = 200);
  static HttpReply Redirect(std::string location, int status = 302);
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

class HttpTestServer {
 public:
  enum class Transport {
    Plain,
    Tls  // HTTPS with a throwaway self-signed certificate for 127.0.0.1 made at start; the
         // Linux build only (elsewhere the constructor throws std::runtime_error)
  };

  // Longest wait on a client for one read or write, and for the next request on a kept
  // connection; also the cap on a reply's stall and pauses.
  static constexpr std::chrono::seconds kClientTimeout{20};

  explicit HttpTestServer(Transport transport = Transport::Plain);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" (https for Tls) followed by `target`.
  std::string Url(const std::string& target = "/") const;

  // Fixed reply for a path (the target without its query); it wins over the handler.
  void Route(const std::string& path, HttpReply reply);
  // Reply for every request without a route; by default 404 with an empty body.
  void SetHandler(HttpHandler handler);

  std::vector<HttpRequest> Requests() const;
  size_t RequestCount() const;
  size_t ConnectionCount() const;
  // Waits (bounded) until at least `count` requests have been recorded.
  bool WaitForRequests(size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // PEM of the Tls certificate, for a client that should trust it; empty for Plain.
  const std::string& CertificatePem() const { return certificatePem_; }

  // A loopback port that nothing listens on (bound once, then released).
  static uint16_t UnusedPort();

 private:
  class Connection;

  void AcceptLoop();
  void Serve(loopback::Socket client);
  bool ServeOne(Connection& connection, std::string& pending);
  HttpReply ReplyFor(const HttpRequest& request);
  void Record(const HttpRequest& request);
  // Sleeps up to `duration`; false when the server is stopping.
  bool Pause(std::chrono::milliseconds duration) const;
  void CloseClient(loopback::Socket client);

  Transport transport_;
  std::unique_ptr<TlsServer> tls_;
  std::string certificatePem_;
  loopback::Socket listener_ = loopback::kNoSocket;
  loopback::Wakeup wake_;  // readable once the server is stopping
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;
  mutable std::condition_variable recorded_;
  std::map<std::string, HttpReply> routes_;
  HttpHandler handler_;
  std::vector<HttpRequest> requests_;
  size_t connections_ = 0;
  std::vector<loopback::Socket> clients_;  // open client sockets, cut by the destructor
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace test_support
