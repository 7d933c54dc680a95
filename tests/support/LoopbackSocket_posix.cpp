/*
 * Implements the loopback socket calls over BSD sockets on Linux, with Socket holding a plain file
 * descriptor. Descriptors are opened close-on-exec, and failures answer kNoSocket, false or a
 * negative count, leaving errno for LastError and Interrupted. Wakeup is a pipe whose read end
 * stays readable once a byte is written.
 */
#include "LoopbackSocket.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace test_support::loopback {

namespace {

int Fd(Socket socket) { return static_cast<int>(socket); }

// Any negative result of a failed call becomes kNoSocket.
Socket FromFd(int fd) { return fd < 0 ? kNoSocket : static_cast<Socket>(fd); }

}  // namespace

void Start() {
  static std::once_flag ignorePipe;
  std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });
}

std::string LastError() { return std::strerror(errno); }

bool Interrupted() { return errno == EINTR; }

Socket OpenTcp() { return FromFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)); }

bool BindLoopback(Socket socket) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; LocalPort reads it back after binding.
  address.sin_port = 0;
  return bind(Fd(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool Listen(Socket socket, int backlog) { return listen(Fd(socket), backlog) == 0; }

bool LocalPort(Socket socket, uint16_t& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  port = ntohs(address.sin_port);
  return true;
}

Socket Accept(Socket listener) {
  return FromFd(accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC));
}

void SetClientOptions(Socket socket, std::chrono::seconds timeout) {
  // SO_RCVTIMEO and SO_SNDTIMEO make a blocked recv or send fail after timeout seconds instead of
  // waiting forever.
  timeval limit{static_cast<time_t>(timeout.count()), 0};
  setsockopt(Fd(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(Fd(socket), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  int one = 1;
  setsockopt(Fd(socket), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

long Receive(Socket socket, char* buffer, size_t size) { return recv(Fd(socket), buffer, size, 0); }

long Send(Socket socket, const char* data, size_t size) {
  // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE even if Start was not called.
  return send(Fd(socket), data, size, MSG_NOSIGNAL);
}

void ShutdownBoth(Socket socket) { shutdown(Fd(socket), SHUT_RDWR); }

void Close(Socket socket) { close(Fd(socket)); }

int PollReadable(PollSlot* slots, size_t count, int timeoutMs) {
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) fds[i] = {Fd(slots[i].socket), POLLIN, 0};
  const int result = poll(fds.data(), count, timeoutMs);
  // Only POLLIN is asked for, but poll also reports hang-up and errors in revents, so those mark a
  // slot ready too; on time-out or failure every slot is cleared.
  for (size_t i = 0; i < count; ++i) slots[i].ready = result > 0 && fds[i].revents != 0;
  return result;
}

// A pipe: the read end is the handle, one byte written makes it readable.
Wakeup::~Wakeup() {
  for (Socket fd : {readable_, signal_})
    if (fd != kNoSocket) close(Fd(fd));
}

std::string Wakeup::Open() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return "pipe: " + LastError();
  readable_ = FromFd(ends[0]);
  signal_ = FromFd(ends[1]);
  return {};
}

// The byte is never read, so the read end stays readable for every later poll; the write's result
// is ignored.
void Wakeup::Signal() { (void)!write(Fd(signal_), "x", 1); }

}  // namespace test_support::loopback
