/*
 * Implements the loopback socket calls over Winsock, casting the portable Socket to and from
 * SOCKET. Sockets are made without handle inheritance, byte counts are clamped to Winsock's int
 * lengths, and LastError turns WSAGetLastError into system text with the code.
 */
#include "LoopbackSocket.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <vector>

#include "WideText.h"

namespace test_support::loopback {

namespace {

SOCKET Native(Socket socket) { return static_cast<SOCKET>(socket); }

// A socket that a child process does not inherit; overlapped, as socket() makes them, so that
// the send and receive time-outs apply.
Socket OpenSocket(int type, int protocol) {
  return static_cast<Socket>(WSASocketW(AF_INET, type, protocol, nullptr, 0,
                                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

// Winsock takes int lengths, so a size above INT_MAX moves at most INT_MAX bytes per call; callers
// see a short count as with any partial send or receive.
int Length(size_t size) { return static_cast<int>(std::min<size_t>(size, INT_MAX)); }

}  // namespace

// Never cleaned up: sockets may be in use until the process ends. A failed start shows in the
// error of the first socket call.
void Start() {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

std::string LastError() {
  const int code = WSAGetLastError();
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // FormatMessageW returns the length without the terminator and leaves text null on failure, so
  // an unknown code gives an empty message.
  std::wstring message(text ? text : L"", length);
  LocalFree(text);
  // Trailing line breaks, spaces and periods are trimmed so the text fits inside the caller's own
  // sentence.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.'))
    message.pop_back();
  const std::string number = "Winsock error " + std::to_string(code);
  // E.g. code 10054 gives its system text followed by "(Winsock error 10054)", or only "Winsock
  // error 10054" when the system has no text.
  return message.empty() ? number : Utf8FromWide(message) + " (" + number + ")";
}

bool Interrupted() { return WSAGetLastError() == WSAEINTR; }

Socket OpenTcp() { return OpenSocket(SOCK_STREAM, IPPROTO_TCP); }

bool BindLoopback(Socket socket) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  return bind(Native(socket), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool Listen(Socket socket, int backlog) { return listen(Native(socket), backlog) == 0; }

bool LocalPort(Socket socket, uint16_t& port) {
  sockaddr_in address{};
  int length = sizeof address;
  if (getsockname(Native(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  port = ntohs(address.sin_port);
  return true;
}

Socket Accept(Socket listener) {
  const SOCKET client = accept(Native(listener), nullptr, nullptr);
  if (client == INVALID_SOCKET) return kNoSocket;
  // accept has no flag for this, so inheritance is cleared on the new handle afterwards.
  SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0);
  return static_cast<Socket>(client);
}

void SetClientOptions(Socket socket, std::chrono::seconds timeout) {
  // Winsock takes the time-outs in milliseconds: 30 s becomes 30000.
  const DWORD limit = static_cast<DWORD>(timeout.count() * 1000);
  const char* value = reinterpret_cast<const char*>(&limit);
  setsockopt(Native(socket), SOL_SOCKET, SO_RCVTIMEO, value, sizeof limit);
  setsockopt(Native(socket), SOL_SOCKET, SO_SNDTIMEO, value, sizeof limit);
  const BOOL one = TRUE;
  setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
             sizeof one);
}

long Receive(Socket socket, char* buffer, size_t size) {
  return recv(Native(socket), buffer, Length(size), 0);
}

long Send(Socket socket, const char* data, size_t size) {
  return send(Native(socket), data, Length(size), 0);
}

void ShutdownBoth(Socket socket) { shutdown(Native(socket), SD_BOTH); }

void Close(Socket socket) { closesocket(Native(socket)); }

int PollReadable(PollSlot* slots, size_t count, int timeoutMs) {
  std::vector<WSAPOLLFD> fds(count);
  for (size_t i = 0; i < count; ++i) fds[i] = {Native(slots[i].socket), POLLRDNORM, 0};
  const int result = WSAPoll(fds.data(), static_cast<ULONG>(count), timeoutMs);
  // A slot is ready when revents has any bit, which includes hang-up and errors; on time-out or
  // failure all slots are cleared.
  for (size_t i = 0; i < count; ++i) slots[i].ready = result > 0 && fds[i].revents != 0;
  return result;
}

// A UDP socket connected to itself: one datagram sent and never read keeps it readable. (Winsock
// polls sockets only, not pipes.)
Wakeup::~Wakeup() {
  if (readable_ != kNoSocket) closesocket(Native(readable_));
}

std::string Wakeup::Open() {
  // A Wakeup may be opened before any other socket, so Winsock is started here.
  Start();
  readable_ = OpenSocket(SOCK_DGRAM, IPPROTO_UDP);
  if (readable_ == kNoSocket) return "socket: " + LastError();
  sockaddr_in address{};
  int length = sizeof address;
  // Port 0 again: bind picks a free port, and getsockname then fills it in so connect can target
  // the socket itself.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const SOCKET s = Native(readable_);
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return "bind: " + LastError();
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return "connect: " + LastError();
  // One socket serves both roles; the destructor closes only readable_, so it is closed once.
  signal_ = readable_;
  return {};
}

// Each further Signal queues another datagram; the result is not checked.
void Wakeup::Signal() { send(Native(signal_), "x", 1, 0); }

}  // namespace test_support::loopback
