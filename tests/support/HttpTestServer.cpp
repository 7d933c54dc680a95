#include "HttpTestServer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace test_support {

namespace {

constexpr size_t kMaxHead = 64 * 1024;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("HttpTestServer: " + what + ": " + std::strerror(errno));
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

const HttpHeaders::value_type* FindHeader(const HttpHeaders& headers, const std::string& name) {
  for (const auto& header : headers)
    if (EqualNoCase(header.first, name)) return &header;
  return nullptr;
}

const char* Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool HasBody(const std::string& method, int status) {
  return method != "HEAD" && status >= 200 && status != 204 && status != 304;
}

// Applies "bytes=a-b", "bytes=a-" or "bytes=-n" to a 200 reply; other forms are ignored.
void ApplyRange(const std::string& range, HttpReply& reply) {
  const std::string prefix = "bytes=";
  if (range.compare(0, prefix.size(), prefix) != 0) return;
  std::string spec = Trim(range.substr(prefix.size()));
  size_t dash = spec.find('-');
  if (dash == std::string::npos || spec.find(',') != std::string::npos) return;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if ((!a.empty() && !digits(a)) || (!b.empty() && !digits(b)) || (a.empty() && b.empty())) return;

  const unsigned long long size = reply.body.size();
  unsigned long long first, last;
  bool satisfiable;
  if (a.empty()) {  // the last n bytes
    unsigned long long n = std::stoull(b);
    satisfiable = n > 0 && size > 0;
    first = n >= size ? 0 : size - n;
    last = size - 1;
  } else {
    first = std::stoull(a);
    last = b.empty() ? size - 1 : std::min(std::stoull(b), size - 1);
    satisfiable = first < size && (b.empty() || std::stoull(b) >= first);
  }
  if (!satisfiable) {
    reply.status = 416;
    reply.body.clear();
    reply.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  reply.status = 206;
  reply.headers.emplace_back(
      "Content-Range",
      "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  reply.body = reply.body.substr(first, last - first + 1);
}

}  // namespace

std::string HttpRequest::Header(const std::string& name) const {
  const auto* header = FindHeader(headers, name);
  return header ? header->second : std::string();
}

bool HttpRequest::HasHeader(const std::string& name) const {
  return FindHeader(headers, name) != nullptr;
}

std::string HttpRequest::Path() const { return target.substr(0, target.find('?')); }

HttpReply HttpReply::Text(std::string body, int status) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

HttpReply HttpReply::Redirect(std::string location, int status) {
  HttpReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

// A self-signed certificate for 127.0.0.1 and localhost, made fresh for each server.
class HttpTestServer::Tls {
 public:
  Tls() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!key || !cert) Throw("key");
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::random_device()() >> 1));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (!san || !X509_add_ext(cert, san, -1)) Throw("certificate extension");
    X509_EXTENSION_free(san);
    if (!X509_sign(cert, key, EVP_sha256())) Throw("certificate signature");

    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_ || SSL_CTX_use_certificate(ctx_, cert) != 1 || SSL_CTX_use_PrivateKey(ctx_, key) != 1)
      Throw("TLS context");
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    pem_.assign(data, static_cast<size_t>(length));
    BIO_free(bio);
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  ~Tls() { SSL_CTX_free(ctx_); }

  SSL_CTX* Context() const { return ctx_; }
  const std::string& Pem() const { return pem_; }

 private:
  [[noreturn]] static void Throw(const char* what) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error(std::string("HttpTestServer: ") + what + ": " + text);
  }

  SSL_CTX* ctx_ = nullptr;
  std::string pem_;
};

// One client socket, plain or TLS; every wait is bounded and ends when the server stops.
class HttpTestServer::Connection {
 public:
  Connection(int fd, SSL* ssl, int wakeFd) : fd_(fd), ssl_(ssl), wakeFd_(wakeFd) {}

  // Appends what arrives next; false on close, error, time-out or stop.
  bool Read(std::string& out) {
    if (!(ssl_ && SSL_pending(ssl_) > 0)) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      int timeout = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(kClientTimeout).count());
      if (poll(fds, 2, timeout) <= 0 || fds[1].revents || !fds[0].revents) return false;
    }
    char buffer[16384];
    long n = ssl_ ? SSL_read(ssl_, buffer, sizeof buffer) : recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    out.append(buffer, static_cast<size_t>(n));
    return true;
  }

  // Reads until `pending` holds at least `size` bytes.
  bool Fill(std::string& pending, size_t size) {
    while (pending.size() < size)
      if (!Read(pending)) return false;
    return true;
  }

  // Takes one CRLF-terminated line off `pending`.
  bool Line(std::string& pending, std::string& line) {
    size_t end;
    while ((end = pending.find("\r\n")) == std::string::npos) {
      if (pending.size() > kMaxHead || !Read(pending)) return false;
    }
    line = pending.substr(0, end);
    pending.erase(0, end + 2);
    return true;
  }

  bool Write(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      long n = ssl_ ? SSL_write(ssl_, data.data() + done, static_cast<int>(data.size() - done))
                    : send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (n < 0 && !ssl_ && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_;
  int wakeFd_;
};

HttpTestServer::HttpTestServer(Transport transport) : transport_(transport) {
  static std::once_flag ignorePipe;
  std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });  // SSL_write to a gone peer

  if (transport_ == Transport::Tls) {
    tls_ = std::make_unique<Tls>();
    certificatePem_ = tls_->Pem();
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) Fail("pipe");
  wakeRead_ = wake[0];
  wakeWrite_ = wake[1];

  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Fail("bind");
  if (listen(listenFd_, 64) != 0) Fail("listen");
  if (getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    Fail("getsockname");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread(&HttpTestServer::AcceptLoop, this);
}

HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  (void)!write(wakeWrite_, "x", 1);
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : clients_) shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
  for (int fd : {listenFd_, wakeRead_, wakeWrite_})
    if (fd >= 0) close(fd);
}

std::string HttpTestServer::Url(const std::string& target) const {
  return (transport_ == Transport::Tls ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(port_) + target;
}

void HttpTestServer::Route(const std::string& path, HttpReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(reply);
}

void HttpTestServer::SetHandler(HttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<HttpRequest> HttpTestServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t HttpTestServer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_.size();
}

size_t HttpTestServer::ConnectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool HttpTestServer::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

uint16_t HttpTestServer::UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    Fail("bind");
  }
  close(fd);
  return ntohs(address.sin_port);
}

void HttpTestServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!fds[0].revents) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.push_back(fd);
    ++connections_;
    workers_.emplace_back(&HttpTestServer::Serve, this, fd);
  }
}

void HttpTestServer::Serve(int fd) {
  timeval limit{static_cast<time_t>(kClientTimeout.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  SSL* ssl = nullptr;
  bool ready = true;
  if (tls_) {
    ssl = SSL_new(tls_->Context());
    ready = ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
  }
  if (ready) {
    Connection connection(fd, ssl, wakeRead_);
    std::string pending;
    while (!stopping_ && ServeOne(connection, pending)) {
    }
    if (ssl) SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  CloseClient(fd);
}

void HttpTestServer::CloseClient(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  clients_.erase(std::remove(clients_.begin(), clients_.end(), fd), clients_.end());
  close(fd);
}

bool HttpTestServer::Pause(std::chrono::milliseconds duration) const {
  auto capped = std::min<std::chrono::milliseconds>(duration, kClientTimeout);
  pollfd wake{wakeRead_, POLLIN, 0};
  return poll(&wake, 1, static_cast<int>(capped.count())) == 0;
}

HttpReply HttpTestServer::ReplyFor(const HttpRequest& request) {
  HttpHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto route = routes_.find(request.Path());
    if (route != routes_.end()) return route->second;
    handler = handler_;
  }
  if (!handler) return HttpReply::Text("", 404);
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return HttpReply::Text(std::string("handler failed: ") + e.what(), 500);
  }
}

void HttpTestServer::Record(const HttpRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
  recorded_.notify_all();
}

// Reads one request, records it and answers it; false when the connection should end.
bool HttpTestServer::ServeOne(Connection& connection, std::string& pending) {
  size_t end;
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (pending.size() > kMaxHead || !connection.Read(pending)) return false;
  }
  std::string head = pending.substr(0, end + 2);
  pending.erase(0, end + 4);

  HttpRequest request;
  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return false;
  request.method = requestLine.substr(0, s1);
  request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  for (size_t pos = lineEnd + 2; pos < head.size();) {
    size_t next = head.find("\r\n", pos);
    std::string line = head.substr(pos, next - pos);
    pos = next + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }

  bool chunkedBody = EqualNoCase(request.Header("Transfer-Encoding"), "chunked");
  size_t length = 0;
  if (!chunkedBody && request.HasHeader("Content-Length")) {
    try {
      length = std::stoull(request.Header("Content-Length"));
    } catch (const std::exception&) {
      return false;
    }
  }
  if ((chunkedBody || length > pending.size()) &&
      EqualNoCase(request.Header("Expect"), "100-continue") &&
      !connection.Write("HTTP/1.1 100 Continue\r\n\r\n"))
    return false;
  if (chunkedBody) {
    std::string line;
    for (;;) {
      if (!connection.Line(pending, line)) return false;
      size_t size = std::strtoul(line.c_str(), nullptr, 16);
      if (size == 0) break;
      if (!connection.Fill(pending, size + 2)) return false;
      request.body.append(pending, 0, size);
      pending.erase(0, size + 2);
    }
    do {  // trailer fields up to the empty line
      if (!connection.Line(pending, line)) return false;
    } while (!line.empty());
  } else {
    if (!connection.Fill(pending, length)) return false;
    request.body = pending.substr(0, length);
    pending.erase(0, length);
  }

  Record(request);
  HttpReply reply = ReplyFor(request);
  if (reply.stall.count() > 0 && !Pause(reply.stall)) return false;

  if (reply.status == 200 && !reply.ignoreRange && request.HasHeader("Range"))
    ApplyRange(request.Header("Range"), reply);
  const bool chunked = reply.chunkSize > 0;
  const bool close = (reply.omitContentLength && !chunked) || reply.dropAfter >= 0 ||
                     EqualNoCase(request.Header("Connection"), "close");

  std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  if (chunked)
    out += "Transfer-Encoding: chunked\r\n";
  else if (!reply.omitContentLength && !FindHeader(reply.headers, "Content-Length"))
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (!connection.Write(out)) return false;
  if (!HasBody(request.method, reply.status)) return !close;

  const size_t limit = reply.dropAfter >= 0
                           ? std::min(reply.body.size(), static_cast<size_t>(reply.dropAfter))
                           : reply.body.size();
  size_t step = reply.slowBytes > 0 ? reply.slowBytes
                : chunked           ? reply.chunkSize
                                    : reply.body.size();
  if (chunked) step = std::min(step, reply.chunkSize);
  for (size_t sent = 0; sent < reply.body.size();) {
    if (sent > 0 && reply.slowBytes > 0 && !Pause(reply.slowInterval)) return false;
    size_t size = std::min(step, reply.body.size() - sent);
    size_t kept = sent + size > limit ? limit - sent : size;
    std::string piece = reply.body.substr(sent, kept);
    if (chunked) {
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "%zx\r\n", size);
      piece = prefix + piece + (kept == size ? "\r\n" : "");
    }
    if (!connection.Write(piece)) return false;
    sent += size;
    if (sent >= limit && reply.dropAfter >= 0) return false;
  }
  if (chunked && !connection.Write("0\r\n\r\n")) return false;
  return !close;
}

}  // namespace test_support
