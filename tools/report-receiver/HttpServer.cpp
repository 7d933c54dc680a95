/*
 * Serves HTTP on one listening socket, one connection at a time. Serve polls the socket, accepts a
 * client, hands it to ServeConnection and closes it once the response is out. ServeConnection
 * reads until the blank line that ends the header, parses the request line and headers, and reads
 * exactly Content-Length body bytes. It then calls the handler and writes its response with
 * "Connection: close". Every read goes through ReadMore, so a client that is silent for five
 * seconds is dropped without an answer, and Listen must succeed before Serve is called.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kIdleMs = 5000;  // a client that sends nothing for this long is dropped

// Codes without a phrase here, such as 500, go out as "Error".
const char* ReasonPhrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    default:
      return "Error";
  }
}

// Loops because send may write only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error instead of SIGPIPE, and an interrupted call is retried.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void SendResponse(int fd, const HttpResponse& response) {
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonPhrase(response.status) + "\r\n";
  head += "Content-Type: " + response.contentType + "\r\n";
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  // A failed send is ignored, since the connection is closed right after either way.
  SendAll(fd, head + response.body);
}

// Appends what arrives within the idle time; false on close, error or time-out.
bool ReadMore(int fd, std::string& buffer) {
  // Each call waits for data and then does one recv of up to 8192 bytes, so callers loop until
  // they have enough.
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, kIdleMs);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return false;
  char chunk[8192];
  ssize_t n;
  do {
    n = recv(fd, chunk, sizeof chunk, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Trims only blanks and tabs; an all-blank value becomes empty.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

HttpResponse Plain(int status, const std::string& text) {
  HttpResponse response;
  response.status = status;
  response.body = text + "\n";
  response.contentType = "text/plain";
  return response;
}

}  // namespace

bool IsLoopbackAddress(const std::string& address) {
  in_addr v4{};
  // Any 127.x.x.x counts, judged by its top byte; for IPv6 only ::1 counts.
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  return false;
}

HttpServer::~HttpServer() {
  if (listenFd_ >= 0) close(listenFd_);
}

bool HttpServer::Listen(const std::string& address, int port, std::string& error) {
  if (port < 0 || port > 65535) {
    error = "port out of range";
    return false;
  }
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  // The same storage holds either family. The first parse that succeeds decides the family and the
  // length passed to bind.
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    error = "not a numeric address: " + address;
    return false;
  }
  listenFd_ = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int on = 1;
  // Lets a restarted receiver bind the port again while old connections linger.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      listen(listenFd_, 16) != 0) {
    error = "bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // Reads back the bound address so that port 0 reports the port the system picked.
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  port_ = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return true;
}

void HttpServer::Serve(const Handler& handler, const std::atomic<bool>& stop) {
  while (!stop) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 500 ms limit lets the loop see stop when no client comes. A signal interrupts poll with
    // -1, and the loop then rechecks stop.
    const int ready = poll(&p, 1, 500);
    if (ready <= 0) continue;  // time-out, or a signal asking to stop
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are handled one after another, so a slow client can delay the next by up to the
    // idle time per read.
    ServeConnection(fd, handler);
    close(fd);
  }
}

void HttpServer::ServeConnection(int fd, const Handler& handler) {
  std::string buffer;
  size_t headerEnd;
  while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    // The size check runs before each read, so the buffer may pass the limit by one chunk; the
    // check after the loop then refuses a header that ends beyond the limit.
    if (buffer.size() > kMaxHeader) return SendResponse(fd, Plain(431, "header too large"));
    if (!ReadMore(fd, buffer)) return;
  }
  if (headerEnd > kMaxHeader) return SendResponse(fd, Plain(431, "header too large"));
  HttpRequest request;
  const std::string head = buffer.substr(0, headerEnd);
  size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  const size_t space1 = requestLine.find(' ');
  const size_t space2 = requestLine.find(' ', space1 == std::string::npos ? 0 : space1 + 1);
  // The request line must be method, target and a version starting with "HTTP/". The second space
  // is taken as the one before the version, so a target with spaces fails this check.
  if (space1 == std::string::npos || space2 == std::string::npos ||
      requestLine.compare(space2 + 1, 5, "HTTP/") != 0)
    return SendResponse(fd, Plain(400, "bad request line"));
  request.method = requestLine.substr(0, space1);
  request.target = requestLine.substr(space1 + 1, space2 - space1 - 1);
  // Each pass takes the line after the previous CRLF. A header without a colon refuses the whole
  // request, and a repeated name keeps its last value.
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line =
        head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return SendResponse(fd, Plain(400, "bad header line"));
    request.headers[Lower(Trim(line.substr(0, colon)))] = Trim(line.substr(colon + 1));
  }

  // Chunked bodies are never read, so any Transfer-Encoding is refused.
  if (request.headers.count("transfer-encoding"))
    return SendResponse(fd, Plain(411, "send the body with Content-Length"));
  size_t contentLength = 0;
  if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
    const std::string& value = it->second;
    // At most 9 digits keeps stoul far from overflow (999999999 at most) before the 1 MiB limit is
    // applied.
    if (value.empty() || value.size() > 9 ||
        value.find_first_not_of("0123456789") != std::string::npos)
      return SendResponse(fd, Plain(400, "bad Content-Length"));
    contentLength = std::stoul(value);
  }
  if (contentLength > kMaxBody) return SendResponse(fd, Plain(413, "body too large"));
  if (auto it = request.headers.find("expect"); it != request.headers.end()) {
    if (Lower(it->second) != "100-continue") return SendResponse(fd, Plain(417, "expectation"));
    // 100 Continue is sent only when no body bytes have arrived yet and a body is expected.
    if (buffer.size() == headerEnd + 4 && contentLength > 0)
      SendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
  }
  request.body = buffer.substr(headerEnd + 4);
  while (request.body.size() < contentLength)
    if (!ReadMore(fd, request.body)) return;
  // Bytes beyond Content-Length, such as a pipelined request, are dropped.
  request.body.resize(contentLength);
  SendResponse(fd, handler(request));
}
