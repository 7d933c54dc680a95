// A small HTTP/1.1 server for the report receiver: one connection at a time, one request per
// connection (answered with "Connection: close"), bodies by Content-Length only.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <string>

struct HttpRequest {
  std::string method;
  std::string target;                          // as sent: path and query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  static constexpr size_t kMaxBody = 1 << 20;
  static constexpr size_t kMaxHeader = 16 << 10;

  HttpServer() = default;
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens on a numeric IPv4 or IPv6 address; port 0 picks a free port.
  bool Listen(const std::string& address, int port, std::string& error);
  int Port() const { return port_; }

  // Serves until `stop` becomes true (checked at least twice a second).
  void Serve(const Handler& handler, const std::atomic<bool>& stop);

 private:
  void ServeConnection(int fd, const Handler& handler);

  int listenFd_ = -1;
  int port_ = 0;
};

// Whether a numeric address is a loopback address (127.0.0.0/8 or ::1).
bool IsLoopbackAddress(const std::string& address);
