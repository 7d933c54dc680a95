// delay-proxy --target PORT --delay MS --lifetime S [--port-file FILE]: a TCP proxy on the
// loopback address that makes a loopback server look distant. Every chunk read from either side
// is written to the other side `delay` after it arrived (release time = arrival + delay, so
// chunks in flight overlap as on a real link and their order is kept), and a new connection
// sends nothing upstream before one round trip (2 x delay) has passed, as a TCP handshake
// costs. The end of either direction is passed on after the same delay. One thread, poll; ends
// after `lifetime` seconds whatever is open.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "command.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reading stops while this much waits to be written to the other side.
constexpr size_t kMaxQueued = 8 * 1024 * 1024;

struct Chunk {
  Clock::time_point release;
  std::string bytes;  // empty: the end of the stream
  size_t written = 0;
};

// One direction of a connection: read from `from`, write to `to`.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Chunk> queue;
  size_t queued = 0;
  bool readEnded = false;   // `from` said end of stream (or failed)
  bool writeEnded = false;  // the end has been passed on to `to`
};

struct Link {
  int client = -1;
  int server = -1;
  Clock::time_point open;  // when the upstream may first be written to
  Direction up, down;
  bool Done() const { return up.writeEnded && down.writeEnded; }
  ~Link() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
  }
};

int Listen(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 128) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

int ConnectLoopback(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void NoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Reads what `from` has; each read becomes one chunk, held `delay` (and not before `notBefore`).
void ReadSide(Direction& d, Clock::duration delay, Clock::time_point notBefore) {
  char buffer[65536];
  const ssize_t got = recv(d.from, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  const Clock::time_point release = std::max(Clock::now(), notBefore) + delay;
  if (got <= 0) {
    d.readEnded = true;
    d.queue.push_back({release, std::string(), 0});
    return;
  }
  d.queue.push_back({release, std::string(buffer, static_cast<size_t>(got)), 0});
  d.queued += static_cast<size_t>(got);
}

// Writes the chunks that are due; false when the other side is gone.
bool WriteSide(Direction& d) {
  const Clock::time_point now = Clock::now();
  while (!d.queue.empty() && d.queue.front().release <= now) {
    Chunk& chunk = d.queue.front();
    if (chunk.bytes.empty()) {
      shutdown(d.to, SHUT_WR);
      d.writeEnded = true;
      d.queue.pop_front();
      continue;
    }
    const ssize_t sent = send(d.to, chunk.bytes.data() + chunk.written,
                              chunk.bytes.size() - chunk.written, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (sent <= 0) return false;
    chunk.written += static_cast<size_t>(sent);
    if (chunk.written < chunk.bytes.size()) return true;
    d.queued -= chunk.bytes.size();
    d.queue.pop_front();
  }
  return true;
}

}  // namespace

BENCH_COMMAND(delay_proxy, "--target PORT --delay MS --lifetime S [--port-file FILE]",
              "loopback TCP proxy holding every chunk MS in each direction (a distant server)") {
  long target = 0, delayMs = -1, lifetime = 0;
  std::string portFile;
  for (size_t i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == "--target")
      target = std::atol(args[i + 1].c_str());
    else if (args[i] == "--delay")
      delayMs = std::atol(args[i + 1].c_str());
    else if (args[i] == "--lifetime")
      lifetime = std::atol(args[i + 1].c_str());
    else if (args[i] == "--port-file")
      portFile = args[i + 1];
  }
  if (target <= 0 || target > 65535 || delayMs < 0 || lifetime <= 0) {
    std::fprintf(stderr,
                 "usage: lanternfly-bench delay_proxy --target PORT --delay MS --lifetime S "
                 "[--port-file FILE]\n");
    return 2;
  }
  const Clock::duration delay = std::chrono::milliseconds(delayMs);
  uint16_t port = 0;
  const int listener = Listen(port);
  if (listener < 0) {
    std::perror("listen");
    return 1;
  }
  if (!portFile.empty()) {
    std::ofstream(portFile + ".tmp") << port << "\n";
    std::rename((portFile + ".tmp").c_str(), portFile.c_str());
  }
  std::printf("%u\n", port);
  std::fflush(stdout);

  const Clock::time_point end = Clock::now() + std::chrono::seconds(lifetime);
  std::vector<std::unique_ptr<Link>> links;
  while (Clock::now() < end) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    Clock::time_point next = end;
    for (const auto& link : links) {
      for (Direction* d : {&link->up, &link->down}) {
        short events = 0;
        if (!d->readEnded && d->queued < kMaxQueued) events |= POLLIN;
        if (!d->queue.empty()) {
          if (d->queue.front().release <= Clock::now())
            events |= POLLOUT;
          else
            next = std::min(next, d->queue.front().release);
        }
        // A side with nothing to watch is left out: poll would report its hang-up at once.
        fds.push_back({(events & POLLIN) ? d->from : -1, POLLIN, 0});
        fds.push_back({(events & POLLOUT) ? d->to : -1, POLLOUT, 0});
      }
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait))) < 0 &&
        errno != EINTR) {
      std::perror("poll");
      break;
    }
    if (fds[0].revents & POLLIN) {
      const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        auto link = std::make_unique<Link>();
        link->client = client;
        link->server = ConnectLoopback(static_cast<uint16_t>(target));
        link->open = Clock::now() + 2 * delay;
        if (link->server >= 0) {
          NoDelay(client);
          NoDelay(link->server);
          link->up.from = link->down.to = client;
          link->up.to = link->down.from = link->server;
          links.push_back(std::move(link));
        }
      }
    }
    size_t at = 1;
    for (auto& link : links) {
      bool alive = true;
      for (Direction* d : {&link->up, &link->down}) {
        const pollfd& in = fds[at];
        at += 2;  // the write side is simply tried: WriteSide sends only what is due
        if (!d->readEnded && (in.revents & (POLLIN | POLLHUP | POLLERR)))
          ReadSide(*d, delay, d == &link->up ? link->open : Clock::time_point());
        if (!WriteSide(*d)) alive = false;
      }
      if (!alive) link->up.writeEnded = link->down.writeEnded = true;
    }
    links.erase(std::remove_if(links.begin(), links.end(),
                               [](const std::unique_ptr<Link>& link) { return link->Done(); }),
                links.end());
  }
  close(listener);
  return 0;
}
