// The few socket calls that the tests' loopback servers make: TCP on 127.0.0.1, blocking sockets
// that are polled before each read, and a wake-up that cuts every wait short. BSD sockets on
// Linux, Winsock on Windows. Failures answer kNoSocket, false or a negative count, and
// LastError() then gives the system's text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace test_support::loopback {

// A file descriptor or a Winsock SOCKET. Both systems' "no socket" (-1, INVALID_SOCKET) is all
// bits set.
using Socket = std::uintptr_t;
inline constexpr Socket kNoSocket = ~Socket(0);

// Readies the process for sockets; call before the first socket. Windows: Winsock is started
// once. Linux: SIGPIPE is ignored, so a TLS write to a gone peer fails instead of ending the
// process.
void Start();

// The system's text for the last failed socket call (errno, or WSAGetLastError()).
std::string LastError();
// Whether the last failed call was cut by a signal and may be tried again.
bool Interrupted();

// A TCP socket that child processes do not inherit.
Socket OpenTcp();
// Binds to 127.0.0.1 on a port that the system chooses.
bool BindLoopback(Socket socket);
bool Listen(Socket socket, int backlog);
bool LocalPort(Socket socket, uint16_t& port);
// The next connection on a listening socket (not inherited by child processes either).
Socket Accept(Socket listener);
// Bounds each blocking read and write to `timeout` and sends small writes at once.
void SetClientOptions(Socket socket, std::chrono::seconds timeout);

// Like recv and send: the number of bytes moved, 0 when the peer closed, < 0 on failure.
long Receive(Socket socket, char* buffer, size_t size);
long Send(Socket socket, const char* data, size_t size);
// Ends both directions, which wakes a thread blocked on the socket.
void ShutdownBoth(Socket socket);
void Close(Socket socket);

struct PollSlot {
  Socket socket;
  bool ready = false;  // set when readable, closed by the peer or failed
};
// Waits until one of the sockets is ready or `timeoutMs` passed (< 0: no limit); the number
// ready, 0 on time-out, < 0 on failure.
int PollReadable(PollSlot* slots, size_t count, int timeoutMs);

// A handle that polls readable for good once Signal() was called.
class Wakeup {
 public:
  Wakeup() = default;
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Empty when it is open; otherwise the failed call and the system's text.
  std::string Open();
  void Signal();
  Socket Handle() const { return readable_; }

 private:
  Socket readable_ = kNoSocket;
  Socket signal_ = kNoSocket;
};

}  // namespace test_support::loopback
