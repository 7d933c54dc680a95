/*
 * These tests check FetchDocument and FetchOverHttp against a loopback test server, temporary
 * local files and a port that nothing listens on. AttemptTable runs each scripted series of
 * statuses through both functions and checks three things: the bytes returned, the error text, and
 * how many requests the server received. The other tests check that one RequestControl deadline
 * ends the whole series of attempts, and that FetchDocument reads an existing local path without
 * sending a request. They also check how the no-byte limit treats a silent answer and a slowly
 * trickling one.
 */
#include "download/DocumentFetch.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "TempDir.h"
#include "download/CurlerMessages.h"

using lf::FetchDocument;
using lf::FetchOverHttp;
using lf::RequestControl;
using lf::ThirdFailure;
using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::TempDir;

namespace {

// Copies every byte, including any trailing NUL. This lets an expected "doc" plus '\0' compare
// exactly.
std::string Text(const ByteBuffer& buffer) { return std::string(buffer.begin(), buffer.end()); }

// Answers the n-th request with the n-th status of the list, always with the body "doc".
void ServeStatuses(HttpTestServer& server, std::vector<int> statuses) {
  // Held by a shared_ptr so that every copy of the handler counts the same requests. The counter
  // is atomic so that concurrent calls each take a distinct index.
  auto served = std::make_shared<std::atomic<size_t>>(0);
  server.SetHandler([statuses, served](const HttpRequest&) {
    size_t n = (*served)++;
    // Any request beyond the listed statuses gets 500. For example, with {200} a second request
    // would see a failure.
    return HttpReply::Text("doc", n < statuses.size() ? statuses[n] : 500);
  });
}

TEST(DocumentFetch, AttemptTable) {
  struct Case {
    std::vector<int> statuses;
    ThirdFailure mode;
    size_t requests;
    std::string result;
    std::string error;
  };
  // Bodies fetched over HTTP come back with a NUL appended. Local files, in LocalFileIsReadAsItIs,
  // come back exactly as written.
  const std::string doc = std::string("doc") + '\0';
  // Take {404, 500, 200} with Throw: two failures, then the third request gets 200, giving "doc"
  // after 3 requests. With {404, 404, 404, 200}, three failures use up the attempts and the 200 is
  // never asked for. Swallow then returns empty with no error, while Throw reports the third
  // status, 503.
  const Case cases[] = {
      {{200}, ThirdFailure::Swallow, 1, doc, ""},
      {{500, 200}, ThirdFailure::Swallow, 2, doc, ""},
      {{404, 500, 200}, ThirdFailure::Throw, 3, doc, ""},
      // The partial body of the failed attempts is not handed out.
      {{404, 404, 404, 200}, ThirdFailure::Swallow, 3, "", ""},
      {{404, 500, 503, 200}, ThirdFailure::Throw, 3, "", curler_messages::Status(503)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first status " << c.statuses[0] << ", " << c.statuses.size()
                                    << " statuses, mode " << static_cast<int>(c.mode));
    using Fetch = ByteBuffer (*)(const wxString&, ThirdFailure, const RequestControl*);
    // Both entry points are captureless lambdas that convert to one function-pointer type. This
    // lets every case run through both functions in one loop.
    const Fetch fetches[] = {
        [](const wxString& url, ThirdFailure mode, const RequestControl* control) {
          return FetchDocument(url, mode, control);
        },
        [](const wxString& url, ThirdFailure mode, const RequestControl* control) {
          return FetchOverHttp(url, mode, control);
        }};
    for (Fetch fetch : fetches) {
      // A fresh server for each fetch, so that RequestCount and the status index start from zero.
      HttpTestServer server;
      ServeStatuses(server, c.statuses);
      ByteBuffer result;
      std::string error;
      try {
        result = fetch(server.Url("/doc.xml"), c.mode, nullptr);
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
      EXPECT_EQ(Text(result), c.result);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(server.RequestCount(), c.requests);
    }
  }
}

TEST(DocumentFetch, UnreachableServerAfterThreeAttempts) {
  // Every attempt is refused. Swallow then gives an empty buffer, and Throw raises the message for
  // CURLE_COULDNT_CONNECT.
  const std::string url = "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/";
  EXPECT_TRUE(FetchDocument(url, ThirdFailure::Swallow).empty());
  EXPECT_THROW(
      {
        try {
          FetchDocument(url, ThirdFailure::Throw);
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(e.what(), curler_messages::Code(CURLE_COULDNT_CONNECT));
          // Rethrows after checking the message, so that EXPECT_THROW still sees the exception.
          throw;
        }
      },
      std::runtime_error);
}

// One control bounds the whole series: the attempt its deadline ends is the last one.
TEST(DocumentFetch, DeadlineEndsTheSeriesOfAttempts) {
  HttpTestServer server;
  HttpReply silent = HttpReply::Text("late");
  // The 15 s stall is far beyond the 300 ms deadline, so the first attempt is the one the deadline
  // ends. One request per mode follows from that.
  silent.stall = std::chrono::seconds(15);
  server.Route("/doc.xml", silent);
  for (auto mode : {ThirdFailure::Swallow, ThirdFailure::Throw}) {
    const size_t before = server.RequestCount();
    RequestControl control(std::chrono::milliseconds(300));
    std::string error;
    ByteBuffer result;
    try {
      result = FetchOverHttp(server.Url("/doc.xml"), mode, &control);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(error, mode == ThirdFailure::Throw ? curler_messages::Code(CURLE_OPERATION_TIMEDOUT)
                                                 : std::string());
    EXPECT_EQ(server.RequestCount() - before, 1u);
  }
}

TEST(DocumentFetch, LocalFileIsReadAsItIs) {
  TempDir dir;
  const std::string cases[] = {"<doc/>\n", "", std::string("a\0b", 3)};
  for (const std::string& content : cases) {
    const std::string path = dir.Write("doc.xml", content);
    for (auto mode : {ThirdFailure::Swallow, ThirdFailure::Throw})
      EXPECT_EQ(Text(FetchDocument(wxString::FromUTF8(path.c_str()), mode)), content);
  }
}

// A location that is both an existing file (relative to the current folder) and an address
// that reaches the server: FetchDocument reads the file and sends nothing, FetchOverHttp asks
// the server.
TEST(DocumentFetch, LocalFileWinsOverTheNetwork) {
  HttpTestServer server;
  server.Route("/doc.xml", HttpReply::Text("from server"));
  TempDir dir;
  // Without a scheme, this string is both a relative file path and host:port/path. Which one is
  // used depends on the function called.
  const std::string location = "127.0.0.1:" + std::to_string(server.Port()) + "/doc.xml";
  dir.Write(location, "from disk");

  const auto previous = std::filesystem::current_path();
  // The relative location resolves inside the temp folder only while it is the current folder. The
  // previous folder is restored before the checks.
  std::filesystem::current_path(dir.Path());
  const ByteBuffer local = FetchDocument(location, ThirdFailure::Throw);
  const size_t requestsAfterLocal = server.RequestCount();
  const ByteBuffer remote = FetchOverHttp(location, ThirdFailure::Throw);
  std::filesystem::current_path(previous);

  EXPECT_EQ(Text(local), "from disk");
  EXPECT_EQ(requestsAfterLocal, 0u);
  // Only the server's reply carries the appended NUL.
  EXPECT_EQ(Text(remote), std::string("from server") + '\0');
  EXPECT_EQ(server.RequestCount(), 1u);
}

}  // namespace

namespace {

// Silence ends a series that asks for it after one attempt; otherwise all three are made. An
// answer that keeps trickling for longer than the no-byte limit is still taken whole.
TEST(DocumentFetch, SilenceAndTrickleAgainstTheNoByteLimit) {
  HttpTestServer server;
  HttpReply silent = HttpReply::Text("late");
  silent.stall = std::chrono::seconds(15);
  server.Route("/silent", silent);
  HttpReply trickle = HttpReply::Text(std::string(10, 't'));
  trickle.slowBytes = 1;
  trickle.slowInterval = std::chrono::milliseconds(300);  // 3 s in all, never 1 s silent
  server.Route("/trickle", trickle);
  // The no-byte limit is shared by every case. The trickle route sends a byte every 300 ms, so it
  // never reaches the limit, even though its whole answer takes longer.
  const CURLer::Limits limits = CURLer::SilenceLimits(1);

  struct Case {
    const char* path;
    bool silenceEndsSeries;
    size_t requests;
    std::string result;
  };
  const Case cases[] = {
      {"/silent", true, 1, ""},
      {"/silent", false, 3, ""},
      {"/trickle", true, 1, std::string(10, 't') + '\0'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " " << c.silenceEndsSeries);
    const size_t before = server.RequestCount();
    // The last argument pairs the limits with whether a silence ends the series. For /silent, true
    // stops after 1 request and false makes all 3.
    const ByteBuffer result = FetchOverHttp(server.Url(c.path), ThirdFailure::Swallow, nullptr,
                                            {limits, c.silenceEndsSeries});
    EXPECT_EQ(Text(result), c.result);
    EXPECT_EQ(server.RequestCount() - before, c.requests);
  }
  // A refusal is no silence: the three attempts stay.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/doc.xml";
  // A refused connection is not silence. The series goes on to its third attempt, and Throw then
  // raises the error.
  EXPECT_THROW(FetchOverHttp(refused, ThirdFailure::Throw, nullptr, {limits, true}),
               std::runtime_error);
}

}  // namespace
