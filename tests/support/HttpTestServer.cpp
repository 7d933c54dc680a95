/*
 * Implements the test HTTP server. The constructor opens a loopback listener and starts
 * AcceptLoop, which gives each accepted socket its own Serve thread. Serve may first complete a
 * TLS handshake, then calls ServeOne again and again on one Connection with a shared `pending`
 * buffer, so bytes read past one request begin the next. ServeOne parses the head and body,
 * records the request, takes a reply from routes_ or the handler, and writes it with the reply's
 * stall, range, chunking, trickle and drop options. mutex_ guards routes, handler, requests,
 * client sockets and workers, while stopping_ and the wake handle let the destructor end every
 * wait before joining.
 */
#include "HttpTestServer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "HttpTestServerTls.h"

namespace test_support {

namespace {

// Cap on bytes buffered while looking for the end of a head or a line; past it the connection is
// ended rather than read further.
constexpr size_t kMaxHead = 64 * 1024;

// Appends the last socket error text, so the message only fits failures of loopback calls.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("HttpTestServer: " + what + ": " + loopback::LastError());
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Strips spaces and tabs from both ends; an all-blank string gives an empty one.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The first match in order wins, so a repeated header answers with its first value.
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
    // Codes not listed get the generic phrase "Status".
    default:
      return "Status";
  }
}

// HEAD, 1xx, 204 and 304 replies send no body even when reply.body is set.
bool HasBody(const std::string& method, int status) {
  return method != "HEAD" && status >= 200 && status != 204 && status != 304;
}

// Applies "bytes=a-b", "bytes=a-" or "bytes=-n" to a 200 reply; other forms are ignored.
void ApplyRange(const std::string& range, HttpReply& reply) {
  const std::string prefix = "bytes=";
  if (range.compare(0, prefix.size(), prefix) != 0) return;
  std::string spec = Trim(range.substr(prefix.size()));
  size_t dash = spec.find('-');
  // A multi-range list is left alone, so the reply stays 200 with the whole body.
  if (dash == std::string::npos || spec.find(',') != std::string::npos) return;
  std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
  auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  // Each side must be all digits when present, and "bytes=-" alone is ignored.
  if ((!a.empty() && !digits(a)) || (!b.empty() && !digits(b)) || (a.empty() && b.empty())) return;

  const unsigned long long size = reply.body.size();
  unsigned long long first, last;
  bool satisfiable;
  // For a 10-byte body, "bytes=-3" gives 7-9, "-20" covers 0-9, and "-0" or an empty body is 416.
  if (a.empty()) {  // the last n bytes
    unsigned long long n = std::stoull(b);
    satisfiable = n > 0 && size > 0;
    first = n >= size ? 0 : size - n;
    last = size - 1;
  } else {
    // For a 10-byte body, "bytes=2-" is 2-9, "2-50" clamps to 2-9, "12-" fails first < size and
    // "5-3" fails b >= first.
    first = std::stoull(a);
    last = b.empty() ? size - 1 : std::min(std::stoull(b), size - 1);
    satisfiable = first < size && (b.empty() || std::stoull(b) >= first);
  }
  // A 416 carries no body and states only the full size.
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
  // Range 2-9 keeps 9 - 2 + 1 = 8 bytes.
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

// Everything before the first '?'; a target without one is returned whole.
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

// One client socket, plain or TLS; every wait is bounded and ends when the server stops.
class HttpTestServer::Connection {
 public:
  // Connection owns none of these: Serve owns the TLS session and CloseClient closes the socket.
  Connection(loopback::Socket socket, TlsSession* tls, loopback::Socket wake)
      : socket_(socket), tls_(tls), wake_(wake) {}

  // Appends what arrives next; false on close, error, time-out or stop.
  bool Read(std::string& out) {
    // When the TLS session reports buffered data the poll is skipped, since those bytes can be
    // read without new socket data.
    if (!(tls_ && tls_->Buffered())) {
      loopback::PollSlot slots[2] = {{socket_}, {wake_}};
      int timeout = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(kClientTimeout).count());
      // Fails on time-out or poll error, when the wake handle fired, or when the client socket did
      // not become ready.
      if (loopback::PollReadable(slots, 2, timeout) <= 0 || slots[1].ready || !slots[0].ready)
        return false;
    }
    char buffer[16384];
    long n = tls_ ? tls_->Read(buffer, sizeof buffer)
                  : loopback::Receive(socket_, buffer, sizeof buffer);
    // Zero or less ends the connection, whether the peer closed or an error occurred.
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
      // Gives up once kMaxHead bytes hold no line end, so an endless line can't grow the buffer
      // without bound.
      if (pending.size() > kMaxHead || !Read(pending)) return false;
    }
    line = pending.substr(0, end);
    pending.erase(0, end + 2);
    return true;
  }

  bool Write(const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
      long n = tls_ ? tls_->Write(data.data() + done, data.size() - done)
                    : loopback::Send(socket_, data.data() + done, data.size() - done);
      // A plain send cut short by a signal is retried; a TLS write is not retried this way.
      if (n < 0 && !tls_ && loopback::Interrupted()) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  loopback::Socket socket_;
  // Null on a plain connection.
  TlsSession* tls_;
  loopback::Socket wake_;
};

// TLS and the wake handle are set up before the listener, and the accepting thread starts last,
// once port_ is known and everything it polls exists.
HttpTestServer::HttpTestServer(Transport transport) : transport_(transport) {
  loopback::Start();
  if (transport_ == Transport::Tls) {
    tls_ = MakeTlsServer();
    certificatePem_ = tls_->CertificatePem();
  }
  const std::string wakeError = wake_.Open();
  if (!wakeError.empty()) throw std::runtime_error("HttpTestServer: " + wakeError);

  listener_ = loopback::OpenTcp();
  if (listener_ == loopback::kNoSocket) Fail("socket");
  if (!loopback::BindLoopback(listener_)) Fail("bind");
  if (!loopback::Listen(listener_, 64)) Fail("listen");
  if (!loopback::LocalPort(listener_, port_)) Fail("getsockname");
  acceptor_ = std::thread(&HttpTestServer::AcceptLoop, this);
}

// Order matters: the acceptor is joined first, so workers_ stops growing before it is walked.
// Shutting down the client sockets then ends any read or write still blocked, and only then are
// the workers joined.
HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  wake_.Signal();
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (loopback::Socket client : clients_) loopback::ShutdownBoth(client);
  }
  for (auto& worker : workers_) worker.join();
  if (listener_ != loopback::kNoSocket) loopback::Close(listener_);
}

std::string HttpTestServer::Url(const std::string& target) const {
  return (transport_ == Transport::Tls ? "https://127.0.0.1:" : "http://127.0.0.1:") +
         std::to_string(port_) + target;
}

// A later Route for the same path replaces the earlier reply.
void HttpTestServer::Route(const std::string& path, HttpReply reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[path] = std::move(reply);
}

void HttpTestServer::SetHandler(HttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

// Returns a copy, so the test can read it while connection threads keep recording.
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
  // Woken by Record's notify_all; the predicate also counts requests recorded before the call and
  // guards against spurious wakeups, and false means the time-out passed.
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Binds a socket, reads the port the system gave it, then closes it, so nothing listens there on
// return.
uint16_t HttpTestServer::UnusedPort() {
  loopback::Start();
  const loopback::Socket socket = loopback::OpenTcp();
  if (socket == loopback::kNoSocket) Fail("socket");
  uint16_t port = 0;
  if (!loopback::BindLoopback(socket) || !loopback::LocalPort(socket, port)) {
    loopback::Close(socket);
    Fail("bind");
  }
  loopback::Close(socket);
  return port;
}

void HttpTestServer::AcceptLoop() {
  for (;;) {
    loopback::PollSlot slots[2] = {{listener_}, {wake_.Handle()}};
    // Waits with no time limit; only the wake handle or a poll error other than an interruption
    // ends the loop.
    if (loopback::PollReadable(slots, 2, -1) < 0 && !loopback::Interrupted()) return;
    // The wake check comes first, so a connection still pending at shutdown is not accepted.
    if (slots[1].ready) return;
    if (!slots[0].ready) continue;
    const loopback::Socket client = loopback::Accept(listener_);
    if (client == loopback::kNoSocket) continue;
    // One lock covers clients_, connections_ and workers_, so no socket is listed without its
    // worker.
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.push_back(client);
    // connections_ is never decreased, so ConnectionCount reports connections opened, e.g. 2 after
    // a client reconnects once.
    ++connections_;
    workers_.emplace_back(&HttpTestServer::Serve, this, client);
  }
}

void HttpTestServer::Serve(loopback::Socket client) {
  loopback::SetClientOptions(client, kClientTimeout);
  std::unique_ptr<TlsSession> tls;
  bool ready = true;
  if (tls_) {
    // A failed handshake skips serving, but the socket is still closed below.
    tls = tls_->Accept(client);
    ready = tls != nullptr;
  }
  if (ready) {
    Connection connection(client, tls.get(), wake_.Handle());
    std::string pending;
    // Serves requests one after another on a kept connection until ServeOne says to end or the
    // server stops.
    while (!stopping_ && ServeOne(connection, pending)) {
    }
    if (tls) tls->Close();
  }
  // The TLS session is destroyed before its socket is closed.
  tls.reset();
  CloseClient(client);
}

void HttpTestServer::CloseClient(loopback::Socket client) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The socket leaves clients_ and is closed under the lock, so the destructor can't shut down a
  // socket that is already closed.
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
  loopback::Close(client);
}

// Polls only the wake handle: true after the full capped wait, false once the server stops; a 60 s
// stall waits at most 20 s.
bool HttpTestServer::Pause(std::chrono::milliseconds duration) const {
  auto capped = std::min<std::chrono::milliseconds>(duration, kClientTimeout);
  loopback::PollSlot wake{wake_.Handle()};
  return loopback::PollReadable(&wake, 1, static_cast<int>(capped.count())) == 0;
}

// The handler is copied under the lock and called outside it, so a handler may call Route or
// Requests without deadlocking on mutex_.
HttpReply HttpTestServer::ReplyFor(const HttpRequest& request) {
  HttpHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto route = routes_.find(request.Path());
    // A route wins over the handler, and its reply is returned as a copy, so later changes to the
    // reply never touch the stored route.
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
  // Reads until the blank line that ends the head; bytes after it stay in pending as the body's
  // start or the next request.
  while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
    if (pending.size() > kMaxHead || !connection.Read(pending)) return false;
  }
  // head keeps the CRLF of its last header line, so every header line parsed below ends in one.
  std::string head = pending.substr(0, end + 2);
  pending.erase(0, end + 4);

  HttpRequest request;
  size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  // The method runs to the first space and the target lies between the first and last space, e.g.
  // "GET /a?b=1 HTTP/1.1" gives GET and /a?b=1; fewer than two spaces ends the connection.
  size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return false;
  request.method = requestLine.substr(0, s1);
  request.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  for (size_t pos = lineEnd + 2; pos < head.size();) {
    size_t next = head.find("\r\n", pos);
    std::string line = head.substr(pos, next - pos);
    pos = next + 2;
    size_t colon = line.find(':');
    // A line without a colon is skipped.
    if (colon == std::string::npos) continue;
    request.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  }

  // Chunked wins, and Content-Length is then not read; without either header the body is empty.
  bool chunkedBody = EqualNoCase(request.Header("Transfer-Encoding"), "chunked");
  size_t length = 0;
  if (!chunkedBody && request.HasHeader("Content-Length")) {
    try {
      // A value that stoull can't parse ends the connection.
      length = std::stoull(request.Header("Content-Length"));
    } catch (const std::exception&) {
      return false;
    }
  }
  // 100 Continue is sent only when the client asked for it and the body has not fully arrived yet.
  if ((chunkedBody || length > pending.size()) &&
      EqualNoCase(request.Header("Expect"), "100-continue") &&
      !connection.Write("HTTP/1.1 100 Continue\r\n\r\n"))
    return false;
  if (chunkedBody) {
    std::string line;
    for (;;) {
      if (!connection.Line(pending, line)) return false;
      // The chunk size is hex; strtoul stops at an extension, and a line with no digits also reads
      // as 0 and ends the chunks.
      size_t size = std::strtoul(line.c_str(), nullptr, 16);
      if (size == 0) break;
      // The 2 extra bytes are the CRLF after the chunk data, dropped with it; e.g.
      // "5\r\nhello\r\n" appends hello.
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

  // Recorded before the reply is chosen, so the request counts even when the reply then stalls or
  // drops.
  Record(request);
  HttpReply reply = ReplyFor(request);
  // A stall cut short by shutdown ends the connection without any reply.
  if (reply.stall.count() > 0 && !Pause(reply.stall)) return false;

  // Range changes only this copied reply, and only when its status is 200.
  if (reply.status == 200 && !reply.ignoreRange && request.HasHeader("Range"))
    ApplyRange(request.Header("Range"), reply);
  const bool chunked = reply.chunkSize > 0;
  // Closes after this reply when the body length isn't announced, when the reply drops early, or
  // when the client asked to close.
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
  // For HEAD, 1xx, 204 and 304 the headers are all that is sent.
  if (!HasBody(request.method, reply.status)) return !close;

  // dropAfter caps the body bytes sent, e.g. a 100-byte body with dropAfter 30 sends 30 and then
  // ends the connection.
  const size_t limit = reply.dropAfter >= 0
                           ? std::min(reply.body.size(), static_cast<size_t>(reply.dropAfter))
                           : reply.body.size();
  // Piece size: slowBytes first, then chunkSize, else the whole body at once; a chunked piece
  // never exceeds chunkSize.
  size_t step = reply.slowBytes > 0 ? reply.slowBytes
                : chunked           ? reply.chunkSize
                                    : reply.body.size();
  if (chunked) step = std::min(step, reply.chunkSize);
  for (size_t sent = 0; sent < reply.body.size();) {
    // Trickle pauses come between pieces, not before the first, and shutdown during a pause ends
    // the connection.
    if (sent > 0 && reply.slowBytes > 0 && !Pause(reply.slowInterval)) return false;
    size_t size = std::min(step, reply.body.size() - sent);
    // kept trims the piece that crosses the limit: for a 100-byte body, step 40 and dropAfter 50,
    // the pieces are 40 and then 10.
    size_t kept = sent + size > limit ? limit - sent : size;
    std::string piece = reply.body.substr(sent, kept);
    if (chunked) {
      char prefix[32];
      // The chunk header announces the untrimmed size, and a trimmed chunk gets no closing CRLF,
      // so a dropped chunked reply ends mid-chunk.
      std::snprintf(prefix, sizeof prefix, "%zx\r\n", size);
      piece = prefix + piece + (kept == size ? "\r\n" : "");
    }
    if (!connection.Write(piece)) return false;
    sent += size;
    // Past the limit the connection ends without the rest of the body or the final zero chunk.
    if (sent >= limit && reply.dropAfter >= 0) return false;
  }
  // The zero chunk with an empty trailer ends a chunked body, so an empty body sends just this.
  if (chunked && !connection.Write("0\r\n\r\n")) return false;
  // True keeps the connection open for the next request.
  return !close;
}

}  // namespace test_support
