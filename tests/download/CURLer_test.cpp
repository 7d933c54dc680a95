/*
 * Tests CURLer against a local HttpTestServer: blocking Get and GetContentLength calls, URL
 * preparation, and ranged accessors driven through a manager as a download thread drives them.
 * Each test routes replies on a fresh server and makes requests. It then checks the buffer or
 * length returned, the error text caught by ErrorOf or the lines caught by LogOf, and the requests
 * the server recorded. Get reports failure as an error text, while GetContentLength logs one line
 * and returns 0, or -1 when no size is known. A ranged accessor is created, added to a manager,
 * driven with Perform and Wait, read with ReadInfo and then released, in the order RunRanged
 * follows.
 */
#include "download/CURLer.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ErrorOf.h"
#include "HttpTestServer.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "download/CurlerMessages.h"
#include "gear/log/Logger.h"

using lf::RequestControl;
using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::LogOf;
using test_support::TempDir;

namespace {

namespace fs = std::filesystem;

// Copies every byte, including embedded zeros and the terminator Get appends, so comparisons see
// them.
std::string Text(const ByteBuffer& buffer) { return std::string(buffer.begin(), buffer.end()); }

using test_support::ErrorOf;

// Has libcurl's write-callback shape: it appends size * count bytes to the std::string given as
// the user pointer and returns that same count, which tells libcurl every byte was taken; a
// smaller return would end the transfer.
size_t AppendToString(char* data, size_t size, size_t count, void* text) {
  static_cast<std::string*>(text)->append(data, size * count);
  return size * count;
}

// Only the tail is compared, so a check does not depend on whatever a captured log line carries
// before its tag.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Each row gets a fresh server and CURLer. On success Get adds one zero byte, so "<doc/>" (6
// bytes) comes back as 7. A status of 400 or more gives the Status error, while 399 still counts
// as success.
TEST(CURLerGet, ReplyTable) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::string buffer;  // what the buffer holds afterwards, terminator included
    std::string error;
  };
  // Makes the server send the 27-byte body in five pieces of 5 bytes and one of 2, so Get must
  // join the pieces.
  HttpReply chunked = HttpReply::Text("chunked body of some length");
  chunked.chunkSize = 5;
  const Case cases[] = {
      {"empty document", HttpReply::Text(""), std::string(1, '\0'), ""},
      {"document", HttpReply::Text("<doc/>"), std::string("<doc/>") + '\0', ""},
      {"binary with zero", HttpReply::Text(std::string("a\0b", 3)), std::string("a\0b\0", 4), ""},
      {"chunked", chunked, std::string("chunked body of some length") + '\0', ""},
      {"399 succeeds", HttpReply::Text("odd", 399), std::string("odd") + '\0', ""},
      // A body that came before the failing status check stays, without a terminator.
      {"404", HttpReply::Text("missing", 404), "missing", curler_messages::Status(404)},
      {"400", HttpReply::Text("", 400), "", curler_messages::Status(400)},
      {"503", HttpReply::Text("busy", 503), "busy", curler_messages::Status(503)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.Route("/doc", c.reply);
    CURLer curler;
    // The buffer starts as "old", so each row proves Get replaces earlier contents rather than
    // appending to them.
    ByteBuffer buffer{'o', 'l', 'd'};
    // ErrorOf gives "" when the call completes and the error text otherwise, so one check covers
    // both outcomes.
    EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/doc"), buffer); }), c.error);
    EXPECT_EQ(Text(buffer), c.buffer);
    // Exactly one request per row: an error status is not retried.
    EXPECT_EQ(server.RequestCount(), 1u);
  }
}

TEST(CURLerGet, SendsPlainGetWithUserAgent) {
  HttpTestServer server;
  server.Route("/doc", HttpReply::Text("x"));
  CURLer curler;
  ByteBuffer buffer;
  curler.Get(server.Url("/doc"), buffer);

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/doc");
  // The plain GET carries the program's User-Agent and no Range header; only ranged accessors send
  // one.
  EXPECT_EQ(requests[0].Header("User-Agent"), "lanternfly");
  EXPECT_FALSE(requests[0].HasHeader("Range"));
}

// The chain uses a relative and then an absolute Location, across 301 and 307, so three requests
// reach the server in all.
TEST(CURLerGet, FollowsRedirects) {
  HttpTestServer server;
  server.Route("/old", HttpReply::Redirect("/middle", 301));
  server.Route("/middle", HttpReply::Redirect(server.Url("/new"), 307));
  server.Route("/new", HttpReply::Text("moved"));
  CURLer curler;
  ByteBuffer buffer;
  curler.Get(server.Url("/old"), buffer);
  EXPECT_EQ(Text(buffer), std::string("moved") + '\0');
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].target, "/new");
  EXPECT_EQ(requests[2].Header("User-Agent"), "lanternfly");

  // An error status after the last redirect is a failure.
  server.Route("/gone", HttpReply::Redirect("/missing"));
  // /gone redirects to /missing, which has no route, so the last answer is a 404 and Get fails
  // with that status.
  EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/gone"), buffer); }),
            curler_messages::Status(404));
}

// A redirect loop ends after a bounded number of hops instead of running for ever.
TEST(CURLerGet, RedirectLoopEnds) {
  HttpTestServer server;
  server.Route("/loop", HttpReply::Redirect("/loop"));
  CURLer curler;
  ByteBuffer buffer;
  EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/loop"), buffer); }),
            curler_messages::Code(CURLE_TOO_MANY_REDIRECTS));
  // The server sees the first request plus kMaxRedirects followed hops before libcurl gives up,
  // hence kMaxRedirects + 1.
  EXPECT_EQ(server.RequestCount(), static_cast<size_t>(CURLer::kMaxRedirects + 1));
}

// URLs come from downloaded documents; only HTTP and HTTPS are fetched, so a document cannot
// make the program read a local file or device, directly or by a redirect.
TEST(CURLerGet, OnlyHttpAndHttpsAreFetched) {
  TempDir dir;
  // file:///tmp/... here, file:///C:/... on Windows.
  const std::string generic = fs::path(dir.Write("doc.xml", "<local/>")).generic_string();
  // generic_string uses forward slashes, and a Windows path such as C:/x has no leading slash, so
  // one is added to form three slashes after "file:".
  const std::string local = generic.front() == '/' ? generic : "/" + generic;
  HttpTestServer server;
  server.Route("/to-file", HttpReply::Redirect("file://" + local));
  server.Route("/other", HttpReply::Text("served"));
  const std::string port = std::to_string(server.Port());
  // A direct file URL, the same with an upper-case scheme, an HTTP redirect to it, and two other
  // schemes aimed at the test server's own port, so a refusal cannot come from an unreachable
  // target.
  const std::string urls[] = {"file://" + local, "FILE://" + local, server.Url("/to-file"),
                              "dict://127.0.0.1:" + port + "/other",
                              "ftp://127.0.0.1:" + port + "/other"};
  CURLer curler;
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    ByteBuffer buffer;
    // A libcurl built without the file protocol (Windows') finds a redirect to it malformed.
    const std::string error = ErrorOf([&] { curler.Get(url, buffer); });
    EXPECT_TRUE(
        error == curler_messages::Code(CURLE_UNSUPPORTED_PROTOCOL) ||
        (url == server.Url("/to-file") && error == curler_messages::Code(CURLE_URL_MALFORMAT)))
        << error;
    // The local file's content must not reach the buffer, even in part.
    EXPECT_EQ(Text(buffer).find("<local/>"), std::string::npos);
    // -2 is never a real result, so the check below proves GetContentLength assigned its failure
    // value 0.
    double length = -2;
    // LogOf catches the size query's error line, so it stays out of the test's own log.
    LogOf([&] { length = curler.GetContentLength(url); });
    EXPECT_EQ(length, 0.0);
  }
  // Only the redirecting request reached the server (twice: Get, then the size query).
  EXPECT_EQ(server.RequestCount(), 2u);
}

TEST(CURLerGet, UnreachableHostThrowsConnectError) {
  CURLer curler;
  ByteBuffer buffer;
  const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/";
  EXPECT_EQ(ErrorOf([&] { curler.Get(url, buffer); }),
            curler_messages::Code(CURLE_COULDNT_CONNECT));
  // Nothing connected, so no body arrived and the buffer stays empty, unlike the 404 rows where a
  // body stays.
  EXPECT_TRUE(buffer.empty());
}

// A server that accepts and then stays silent ends the blocking requests with libcurl's
// time-out; the server's stall is far longer than the client's limit.
TEST(CURLerGet, SilentServerTimesOut) {
  HttpTestServer server;
  HttpReply silent = HttpReply::Text("late");
  silent.stall = std::chrono::seconds(15);
  server.Route("/doc", silent);
  CURLer curler(CURLer::Limits{5, 1, CURLer::kMaxRedirects});

  ByteBuffer buffer;
  EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/doc"), buffer); }),
            curler_messages::Code(CURLE_OPERATION_TIMEDOUT));
  // The size query fails the same way, but it is logged as one error line and gives 0 instead of
  // an error text.
  const auto lines = LogOf([&] { EXPECT_EQ(curler.GetContentLength(server.Url("/doc")), 0.0); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(EndsWith(lines[0], "[E] " + curler_messages::Code(CURLE_OPERATION_TIMEDOUT)));
  // Both requests reached the server: the time-out ends the wait for an answer, not the
  // connection.
  EXPECT_EQ(server.RequestCount(), 2u);
}

// A document without end fills no memory: refused at its announced length, or while it arrives.
TEST(CURLerGet, DocumentLargerThanTheLimitIsRefused) {
  // A 1 MiB limit; the routes serve three times that with a Content-Length, without one, and
  // chunked, plus one body exactly at the limit.
  constexpr uint64_t kLimit = 1 << 20;
  HttpTestServer server;
  const std::string huge(3 * kLimit, 'd');
  server.Route("/announced", HttpReply::Text(huge));
  HttpReply unannounced = HttpReply::Text(huge);
  unannounced.omitContentLength = true;
  server.Route("/unannounced", unannounced);
  HttpReply chunked = HttpReply::Text(huge);
  chunked.chunkSize = 64 * 1024;
  server.Route("/chunked", chunked);
  server.Route("/fits", HttpReply::Text(std::string(kLimit, 'f')));
  CURLer curler(CURLer::Limits{5, 5, CURLer::kMaxRedirects, kLimit});
  ByteBuffer buffer;
  // With the length announced, libcurl refuses the document as too large; without it, the write
  // callback stops it as it arrives.
  EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/announced"), buffer); }),
            curler_messages::Code(CURLE_FILESIZE_EXCEEDED));
  for (const char* path : {"/unannounced", "/chunked"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url(path), buffer); }),
              curler_messages::Code(CURLE_WRITE_ERROR));
    // Whatever arrived before the refusal is at most kLimit bytes.
    EXPECT_LE(buffer.size(), kLimit);
  }
  EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/fits"), buffer); }), "");
  // A body of exactly kLimit fits: the buffer holds it plus the terminator, 1048577 bytes.
  EXPECT_EQ(buffer.size(), kLimit + 1);
}

// One control ends a blocking request from another thread, or at its deadline, with libcurl's
// own codes; the server's silence is far longer than either.
TEST(CURLerControl, CancelAndDeadlineEndBlockingRequests) {
  HttpTestServer server;
  HttpReply silent = HttpReply::Text("late");
  silent.stall = std::chrono::seconds(15);
  server.Route("/doc", silent);
  CURLer curler;
  ByteBuffer buffer;
  using Clock = std::chrono::steady_clock;
  {
    RequestControl control;
    std::thread canceller([&] {
      // The canceller waits until the server holds the request, so Cancel hits a transfer in
      // progress rather than one not yet started.
      server.WaitForRequests(1);
      control.Cancel();
    });
    const auto start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/doc"), buffer, &control); }),
              curler_messages::Code(CURLE_ABORTED_BY_CALLBACK));
    // Ten seconds is well under the 15-second stall, so the cancel ended the wait, not the
    // server's late reply.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    canceller.join();
  }
  {
    // A 300 ms deadline, far shorter than the stall, ends both the Get and the size query below.
    RequestControl control(std::chrono::milliseconds(300));
    EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/doc"), buffer, &control); }),
              curler_messages::Code(CURLE_OPERATION_TIMEDOUT));
    const auto lines =
        LogOf([&] { EXPECT_EQ(curler.GetContentLength(server.Url("/doc"), &control), 0.0); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(EndsWith(lines[0], "[E] " + curler_messages::Code(CURLE_OPERATION_TIMEDOUT)));
  }
  // A control cancelled beforehand sends nothing; one with time left does not disturb.
  const size_t sent = server.RequestCount();
  RequestControl cancelled;
  cancelled.Cancel();
  // The request is refused before anything is sent, with the same code as a cancel during the
  // transfer.
  EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/doc"), buffer, &cancelled); }),
            curler_messages::Code(CURLE_ABORTED_BY_CALLBACK));
  server.Route("/quick", HttpReply::Text("fine"));
  RequestControl roomy(std::chrono::seconds(30));
  EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/quick"), buffer, &roomy); }), "");
  EXPECT_EQ(Text(buffer), std::string("fine") + '\0');
  // Only /quick added a request; the control cancelled beforehand sent none.
  EXPECT_EQ(server.RequestCount(), sent + 1);
}

// A URL libcurl refuses to take fails the setopt check; nothing is sent.
TEST(CURLerGet, RefusedOptionFailsTheCheck) {
  HttpTestServer server;
  // A URL over 9 MiB long, more than libcurl takes for a URL option, so setting it fails before
  // any connection.
  const std::string huge = server.Url("/") + std::string(9 * 1024 * 1024, 'a');
  CURLer curler;
  ByteBuffer buffer;
  EXPECT_EQ(ErrorOf([&] { curler.Get(huge, buffer); }),
            curler_messages::Code(CURLE_BAD_FUNCTION_ARGUMENT));

  std::string received;
  // The ranged accessor's error wraps the same code together with the range text "1000-5000".
  EXPECT_EQ(
      ErrorOf([&] { curler.CreateRangeAccessor(huge, &received, AppendToString, 1000, 5000); }),
      curler_messages::Range(curler_messages::Code(CURLE_BAD_FUNCTION_ARGUMENT), "1000-5000"));
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(CURLerTls, SelfSignedServerIsRefused) {
  HttpTestServer server(HttpTestServer::Transport::Tls);
  server.Route("/doc", HttpReply::Text("secret"));
  CURLer curler;
  ByteBuffer buffer;
  EXPECT_EQ(ErrorOf([&] { curler.Get(server.Url("/doc"), buffer); }),
            curler_messages::Code(CURLE_PEER_FAILED_VERIFICATION));
  LogOf([&] { EXPECT_EQ(curler.GetContentLength(server.Url("/doc")), 0.0); });
  // Certificate verification fails during the handshake, before any HTTP request, so the server
  // counts none.
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST(CURLerContentLength, ReplyTable) {
  struct Case {
    const char* name;
    HttpReply reply;
    double length;
    std::string logged;  // the one error line's message, or "" for no line
  };
  HttpReply big = HttpReply::Text("");
  // 5000000000 is above 2^32 = 4294967296, so the length must come through without 32-bit
  // truncation.
  big.headers.emplace_back("Content-Length", "5000000000");
  HttpReply unknown = HttpReply::Text("");
  unknown.omitContentLength = true;
  // -1 means the server gave no length, 0 is an empty body or a failure, and only the 404 row logs
  // a line.
  const Case cases[] = {
      {"length", HttpReply::Text("12345"), 5.0, ""},
      {"beyond 32 bits", big, 5000000000.0, ""},
      {"no length", unknown, -1.0, ""},
      {"empty", HttpReply::Text(""), 0.0, ""},
      {"404", HttpReply::Text("12345", 404), 0.0, curler_messages::Status(404)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.Route("/file", c.reply);
    CURLer curler;
    double length = -2;
    const auto lines = LogOf([&] { length = curler.GetContentLength(server.Url("/file")); });
    EXPECT_EQ(length, c.length);
    if (c.logged.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_TRUE(EndsWith(lines[0], "[E] " + c.logged)) << lines[0];
    }
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The size query is a HEAD request, so no body is fetched.
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[0].Header("User-Agent"), "lanternfly");
  }
}

// A portal or proxy page answering the size query must not become the file's size.
TEST(CURLerContentLength, WebPageGivesNoSizeForAFileThatIsNone) {
  // A 203-byte page. HTML types are matched without regard to case or parameters, and the
  // extension is taken from the path before any query. A path ending in .html or .htm accepts an
  // HTML answer as the real size.
  const std::string page(203, 'p');
  auto typed = [&](const char* type) {
    HttpReply reply = HttpReply::Text(page);
    reply.headers.emplace_back("Content-Type", type);
    return reply;
  };
  const struct {
    const char* target;
    const char* type;
    double length;
  } cases[] = {
      {"/game.zip", "text/html", -1.0},
      {"/game.zip", "Text/HTML; charset=utf-8", -1.0},
      {"/game.zip?page=x.html", "text/html", -1.0},
      {"/game.zip", "application/zip", 203.0},
      {"/game.zip", "text/plain", 203.0},
      {"/index.html", "text/html", 203.0},
      {"/INDEX.HTM", "text/html", 203.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.type);
    HttpTestServer server;
    // Every request gets the same typed reply whatever its target, so only the URL and the content
    // type vary between rows.
    server.SetHandler([&](const HttpRequest&) { return typed(c.type); });
    CURLer curler;
    double length = -2;
    const auto lines = LogOf([&] { length = curler.GetContentLength(server.Url(c.target)); });
    EXPECT_EQ(length, c.length);
    if (c.length < 0) {
      ASSERT_EQ(lines.size(), 1u);
      // The warning names the URL whose size was refused.
      EXPECT_TRUE(EndsWith(
          lines[0], std::string("[W] ") + curler_messages::kPageForSize + server.Url(c.target)))
          << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(CURLerContentLength, UnreachableHostLogsOneLine) {
  CURLer curler;
  const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/f";
  double length = -2;
  const auto lines = LogOf([&] { length = curler.GetContentLength(url); });
  // An unreachable host gives the failure value 0 and one error line with the connect code.
  EXPECT_EQ(length, 0.0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(EndsWith(lines[0], "[E] " + curler_messages::Code(CURLE_COULDNT_CONNECT)))
      << lines[0];
}

// Space, non-ASCII bytes (as lower-case hex) and characters such as |, {, ^, \, ", < and [ are
// percent-encoded. Valid %XX escapes stay as written, in either case, and a % without two hex
// digits after it becomes %25. Reserved characters in query and fragment pass through, but a
// second # becomes %23. IPv6 brackets and the case of scheme and host are kept, and input without
// a scheme is encoded the same way.
TEST(CURLerUrl, PreparationTable) {
  struct Case {
    const char* in;  // UTF-8
    const char* out;
  };
  const Case cases[] = {
      {"http://h/a b", "http://h/a%20b"},
      {"http://h/a%20b", "http://h/a%20b"},
      {"http://h/%41%2f%2F", "http://h/%41%2f%2F"},
      {"http://h/100%", "http://h/100%25"},
      {"http://h/%zz%4", "http://h/%25zz%254"},
      {"http://h/\xc3\xa4/\xf0\x9f\x98\x80", "http://h/%c3%a4/%f0%9f%98%80"},
      {"http://h/a|b{c}^`\\\"<>", "http://h/a%7cb%7bc%7d%5e%60%5c%22%3c%3e"},
      {"http://h/a[b]", "http://h/a%5bb%5d"},
      {"http://h/p?x=1 2&y=a/b?c:d@e#f g/?", "http://h/p?x=1%202&y=a/b?c:d@e#f%20g/?"},
      {"http://h/a#b#c", "http://h/a#b%23c"},
      {"http://h/a?", "http://h/a?"},
      {"http://u:p w@h:8080/p", "http://u:p%20w@h:8080/p"},
      {"http://[::1]:8080/x y", "http://[::1]:8080/x%20y"},
      {"https://h.example/~a/b;c=d,e!$&'()*+-._", "https://h.example/~a/b;c=d,e!$&'()*+-._"},
      {"HTTP://Host:80/Path", "HTTP://Host:80/Path"},
      {"http://h", "http://h"},
      {"file:///tmp/a b", "file:///tmp/a%20b"},
      {"no scheme here", "no%20scheme%20here"},
      {"127.0.0.1:80/a b", "127.0.0.1:80/a%20b"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CURLer::PrepareUrl(wxString::FromUTF8(c.in)), c.out) << "input: " << c.in;
}

TEST(CURLerUrl, RequestTargetIsEncoded) {
  HttpTestServer server;
  server.SetHandler([](const HttpRequest&) { return HttpReply::Text("ok"); });
  CURLer curler;
  ByteBuffer buffer;
  // The server records the encoded target: the space becomes %20, ä becomes %c3%a4, and the
  // existing %41%2f stays.
  curler.Get(wxString::FromUTF8(server.Url("/a b/%41%2f/\xc3\xa4?q=x y").c_str()), buffer);
  EXPECT_EQ(curler.GetContentLength(server.Url("/c d")), 2.0);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/a%20b/%41%2f/%c3%a4?q=x%20y");
  EXPECT_EQ(requests[1].target, "/c%20d");
}

// Drives one ranged accessor through a manager as the download thread does.
struct RangedResult {
  // transfer is the result in the CURLMSG_DONE message, status the HTTP code read afterwards, and
  // received the bytes AppendToString collected.
  CURLcode transfer = CURLE_OK;
  long status = 0;
  std::string received;
};

RangedResult RunRanged(CURLer& curler, const std::string& url, uint64_t first, uint64_t last) {
  RangedResult result;
  CURLM* manager = curler.CreateManager();
  CURL* accessor = curler.CreateRangeAccessor(url, &result.received, AppendToString, first, last);
  curler.AddAccessor(manager, accessor);
  int running = 1;
  // At most 200 rounds, so a stuck transfer fails the test instead of hanging it.
  for (int round = 0; running > 0 && round < 200; ++round) {
    curler.Perform(manager, running);
    if (running > 0) {
      // A negative Wait result would be a failure; 0 means a quiet second.
      EXPECT_GE(curler.Wait(manager), 0);
    }
  }
  EXPECT_EQ(running, 0);
  int left = 0;
  // A finished transfer leaves exactly one DONE message for this accessor, so a second read must
  // give null.
  CURLMsg* message = curler.ReadInfo(manager, left);
  EXPECT_NE(message, nullptr);
  if (message) {
    EXPECT_EQ(message->msg, CURLMSG_DONE);
    EXPECT_EQ(message->easy_handle, accessor);
    result.transfer = message->data.result;
  }
  EXPECT_EQ(curler.ReadInfo(manager, left), nullptr);
  // The status is read while the handle still exists, before it is released.
  result.status = curler.GetResponseCode(accessor);
  curler.ReleaseAccessor(accessor);
  // ReleaseAccessor and ReleaseManager set the caller's pointer to null, which makes a repeated
  // release harmless.
  EXPECT_EQ(accessor, nullptr);
  curler.ReleaseManager(manager);
  EXPECT_EQ(manager, nullptr);
  return result;
}

TEST(CURLerRange, ReplyTable) {
  std::string body;
  // The body counts "0,1,2,..." up to 4000 bytes, so every offset has distinct content and a wrong
  // range shows.
  for (int i = 0; body.size() < 4000; ++i) body += std::to_string(i) + ",";
  body.resize(4000);
  HttpReply whole = HttpReply::Text(body);
  // The server ignores the Range header and answers 200 with the whole body.
  whole.ignoreRange = true;
  struct Case {
    const char* name;
    HttpReply reply;
    long status;
    std::string received;
    bool errorStatus;
  };
  const Case cases[] = {
      // The last position is the size itself: the rest of the file is asked for.
      {"partial", HttpReply::Text(body), 206, body.substr(1000), false},
      {"range ignored", whole, 200, body, false},
      {"error status", HttpReply::Text("no", 404), 404, "no", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    server.Route("/file", c.reply);
    CURLer curler;
    RangedResult result = RunRanged(curler, server.Url("/file"), 1000, 5000);
    // Every row, the 404 included, ends with CURLE_OK: on this path the status is read separately
    // and judged by IsErrorStatus.
    EXPECT_EQ(result.transfer, CURLE_OK);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(CURLer::IsErrorStatus(result.status), c.errorStatus);
    EXPECT_EQ(result.received, c.received);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    // The range is sent exactly as given, even though 5000 lies past the 4000-byte body.
    EXPECT_EQ(requests[0].Header("Range"), "bytes=1000-5000");
    EXPECT_EQ(requests[0].Header("User-Agent"), "lanternfly");
  }
}

TEST(CURLerRange, DroppedConnectionIsATransferError) {
  HttpTestServer server;
  HttpReply cut = HttpReply::Text(std::string(3000, 'x'));
  // The server closes the connection after 700 of 3000 bytes, so libcurl reports a partial file
  // and the 700 bytes stay in received.
  cut.dropAfter = 700;
  server.Route("/file", cut);
  CURLer curler;
  RangedResult result = RunRanged(curler, server.Url("/file"), 0, 3000);
  EXPECT_EQ(result.transfer, CURLE_PARTIAL_FILE);
  EXPECT_EQ(result.received, std::string(700, 'x'));
}

TEST(CURLerManager, WaitWithNothingToWatchReportsAQuietSecond) {
  CURLer curler;
  CURLM* manager = curler.CreateManager();
  const auto start = std::chrono::steady_clock::now();
  // With no transfer to watch, Wait returns 0 after about one second.
  EXPECT_EQ(curler.Wait(manager), 0);
  // A lower bound only: 0 means a whole second passed without activity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
  curler.ReleaseManager(manager);
  curler.ReleaseManager(manager);  // already none: nothing happens
  CURL* none = nullptr;
  // A null accessor is accepted as well.
  curler.ReleaseAccessor(none);
}

// Resolving a name and connecting give libcurl timers but maybe no socket yet: the wait must
// follow them and never report a quiet second for a server that answers at once.
TEST(CURLerManager, WaitFollowsLibcurlThroughNameResolution) {
  HttpTestServer server;
  server.Route("/file", HttpReply::Text(std::string(3000, 'r')));
  CURLer curler;
  std::string received;
  CURLM* manager = curler.CreateManager();
  const std::string url = "http://localhost:" + std::to_string(server.Port()) + "/file";
  CURL* accessor = curler.CreateRangeAccessor(url, &received, AppendToString, 0, 3000);
  curler.AddAccessor(manager, accessor);
  int running = 1;
  int quietSeconds = 0;
  for (int round = 0; running > 0 && round < 200; ++round) {
    curler.Perform(manager, running);
    // Adds one for each Wait that returned 0, the result for a quiet second.
    if (running > 0) quietSeconds += curler.Wait(manager) == 0;
  }
  EXPECT_EQ(running, 0);
  EXPECT_EQ(quietSeconds, 0);
  EXPECT_EQ(received, std::string(3000, 'r'));
  curler.ReleaseAccessor(accessor);
  curler.ReleaseManager(manager);
}

TEST(CURLerManager, MultiFailuresCarryTheirTexts) {
  CURLer curler;
  int running = 0;
  EXPECT_EQ(ErrorOf([&] { curler.Perform(nullptr, running); }),
            curler_messages::Perform(CURLM_BAD_HANDLE, 0));
  EXPECT_EQ(ErrorOf([&] { curler.Wait(nullptr); }),
            curler_messages::Select(curler_messages::MultiCode(CURLM_BAD_HANDLE)));
}

TEST(CURLerManager, PausedAccessorReceivesNothingUntilContinued) {
  HttpTestServer server;
  HttpReply slow = HttpReply::Text(std::string(3000, 'p'));
  // 100 bytes every 10 ms makes 3000 bytes take about 300 ms, leaving time to pause mid-transfer.
  slow.slowBytes = 100;
  slow.slowInterval = std::chrono::milliseconds(10);
  server.Route("/file", slow);
  CURLer curler;
  std::string received;
  CURLM* manager = curler.CreateManager();
  CURL* accessor =
      curler.CreateRangeAccessor(server.Url("/file"), &received, AppendToString, 0, 3000);
  curler.AddAccessor(manager, accessor);
  // Runs Perform and Wait for up to the given number of rounds, stopping early once done holds.
  auto drive = [&](int rounds, const std::function<bool()>& done) {
    int running = 1;
    for (int round = 0; round < rounds && !done(); ++round) {
      curler.Perform(manager, running);
      if (running > 0) curler.Wait(manager);
    }
  };
  drive(200, [&] { return !received.empty(); });
  ASSERT_FALSE(received.empty());

  curler.PauseAccessor(accessor);
  const size_t atPause = received.size();
  // Two full rounds while paused; received must not grow.
  drive(2, [] { return false; });
  EXPECT_EQ(received.size(), atPause);

  curler.ContinueAccessor(accessor);
  // Up to 400 rounds to finish, more than the roughly 30 slow pieces still need.
  drive(400, [&] { return received.size() == 3000; });
  EXPECT_EQ(received, std::string(3000, 'p'));
  curler.ReleaseAccessor(accessor);
  curler.ReleaseManager(manager);
}

}  // namespace
