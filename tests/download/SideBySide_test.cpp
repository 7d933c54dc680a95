#include "download/SideBySide.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "download/CurlerMessages.h"
#include "download/DocumentFetch.h"

using lf::FetchLimits;
using lf::FetchOverHttpSideBySide;
using lf::GetContentLengths;
using lf::RequestControl;
using lf::RunSideBySide;
using lf::SideBySideJobs;
using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;

namespace {

using namespace std::chrono_literals;

std::string Text(const ByteBuffer& buffer) {
  return buffer.empty() ? std::string() : std::string(buffer.data());  // without the terminator
}

wxString Url(const HttpTestServer& server, const std::string& path) {
  return wxString::FromUTF8(server.Url(path));
}

// Later paths answer sooner, so the requests end in the reverse of their order. Every callback
// runs on the calling thread, and no more than the limit are ever in flight.
TEST(SideBySide, ResultsInTheGivenOrderWithAtMostNInFlightOnTheCallersThread) {
  HttpTestServer server;
  constexpr size_t kCount = 12;
  std::vector<wxString> urls;
  for (size_t i = 0; i < kCount; ++i) {
    HttpReply reply = HttpReply::Text("body " + std::to_string(i));
    reply.stall = std::chrono::milliseconds(30 * (kCount - i));
    server.Route("/" + std::to_string(i), reply);
    urls.push_back(Url(server, "/" + std::to_string(i)));
  }
  const std::thread::id caller = std::this_thread::get_id();
  for (size_t limit : {size_t{1}, size_t{3}, size_t{8}, size_t{50}}) {
    SCOPED_TRACE(limit);
    size_t inFlight = 0, most = 0;
    bool otherThread = false;
    std::vector<ByteBuffer> bodies(kCount);
    std::vector<CURLer::DocumentSink> sinks(kCount);
    std::vector<size_t> endOrder;
    SideBySideJobs jobs;
    jobs.prepare = [&](size_t index, int, CURLer& curler, CURL* accessor) {
      otherThread |= std::this_thread::get_id() != caller;
      most = std::max(most, ++inFlight);
      sinks[index].buffer = &bodies[index];
      curler.PrepareGet(accessor, urls[index], sinks[index]);
      return true;
    };
    jobs.finish = [&](size_t index, int, CURLer& curler, CURL* accessor, CURLcode result) {
      otherThread |= std::this_thread::get_id() != caller;
      --inFlight;
      endOrder.push_back(index);
      curler.FinishGet(accessor, result, sinks[index]);
      return true;
    };
    RequestControl control;
    RunSideBySide(kCount, limit, CURLer::DefaultLimits(), &control, jobs);
    for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(Text(bodies[i]), "body " + std::to_string(i));
    EXPECT_FALSE(otherThread);
    EXPECT_LE(most, limit);
    if (limit > 1) {
      EXPECT_GT(most, 1u) << "the requests never ran side by side";
      EXPECT_FALSE(std::is_sorted(endOrder.begin(), endOrder.end()));
    }
  }
}

// Many small requests on one host go over as many connections as run at once, kept alive.
TEST(SideBySide, SizeQueriesKeepTheirConnections) {
  HttpTestServer server;
  std::vector<wxString> urls;
  for (size_t i = 0; i < 40; ++i) {
    server.Route("/f" + std::to_string(i), HttpReply::Text(std::string(100 + i, 'x')));
    urls.push_back(Url(server, "/f" + std::to_string(i)));
  }
  const std::vector<double> lengths = GetContentLengths(urls, 4, CURLer::DefaultLimits(), nullptr);
  for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(lengths[i], 100.0 + i);
  EXPECT_EQ(server.RequestCount(), 40u);
  EXPECT_LE(server.ConnectionCount(), 4u);
}

// Four silent servers cost about one no-byte limit, not four (libcurl notices a one-second
// silence after about two); every result stays empty and silence is not asked again. A refusal
// is: each URL gets its three attempts, and a retry does not hold up the others.
TEST(SideBySide, FetchesRetryRefusalsButNotSilence) {
  HttpTestServer server;
  HttpReply silent = HttpReply::Text("late");
  silent.stall = 15s;
  server.Route("/silent", silent);
  server.Route("/missing", HttpReply::Text("no", 404));
  server.Route("/good", HttpReply::Text("fine"));
  const FetchLimits limits{CURLer::SilenceLimits(1), true};
  const std::vector<wxString> urls = {Url(server, "/silent"), Url(server, "/missing"),
                                      Url(server, "/silent"), Url(server, "/good"),
                                      Url(server, "/silent"), Url(server, "/silent")};
  const auto start = std::chrono::steady_clock::now();
  const std::vector<ByteBuffer> bodies = FetchOverHttpSideBySide(urls, 8, nullptr, limits);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(bodies.size(), urls.size());
  for (size_t i = 0; i < urls.size(); ++i) EXPECT_EQ(Text(bodies[i]), i == 3 ? "fine" : "") << i;
  size_t silentAsked = 0, missingAsked = 0;
  for (const HttpRequest& request : server.Requests()) {
    silentAsked += request.Path() == "/silent";
    missingAsked += request.Path() == "/missing";
  }
  EXPECT_EQ(silentAsked, 4u) << "silence must not be asked again";
  EXPECT_EQ(missingAsked, 3u);
  EXPECT_LT(elapsed, 5s);  // one after another: about four times two seconds
}

TEST(SideBySide, ControlEndsRunningRequestsAndStartsNoMore) {
  HttpTestServer server;
  HttpReply silent = HttpReply::Text("late");
  silent.stall = 15s;
  server.Route("/silent", silent);
  const std::vector<wxString> urls(3, Url(server, "/silent"));
  {
    RequestControl cancelled;
    cancelled.Cancel();
    EXPECT_EQ(GetContentLengths(urls, 2, CURLer::DefaultLimits(), &cancelled),
              std::vector<double>(3, 0.0));
    EXPECT_EQ(server.RequestCount(), 0u);
  }
  // Two requests wait on the silent server until the deadline; the third is never started.
  const std::string timedOut = curler_messages::Code(CURLE_OPERATION_TIMEDOUT);
  const std::string aborted = curler_messages::Code(CURLE_ABORTED_BY_CALLBACK);
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    RequestControl control(cancel ? std::chrono::steady_clock::duration(1h) : 300ms);
    std::thread canceller;
    if (cancel) {
      canceller = std::thread([&control] {
        std::this_thread::sleep_for(300ms);
        control.Cancel();
      });
    }
    int started = 0;
    std::vector<std::string> errors(urls.size());
    std::vector<ByteBuffer> bodies(urls.size());
    std::vector<CURLer::DocumentSink> sinks(urls.size());
    SideBySideJobs jobs;
    jobs.prepare = [&](size_t index, int, CURLer& curler, CURL* accessor) {
      ++started;
      sinks[index].buffer = &bodies[index];
      curler.PrepareGet(accessor, urls[index], sinks[index]);
      return true;
    };
    jobs.finish = [&](size_t index, int, CURLer& curler, CURL* accessor, CURLcode result) {
      try {
        curler.FinishGet(accessor, result, sinks[index]);
      } catch (const std::runtime_error& error) {
        errors[index] = error.what();
      }
      return false;  // asks for another attempt, which a stopped control never starts
    };
    const auto start = std::chrono::steady_clock::now();
    RunSideBySide(urls.size(), 2, CURLer::DefaultLimits(), &control, jobs);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    if (canceller.joinable()) canceller.join();
    EXPECT_EQ(started, 2);
    const std::string expected = cancel ? aborted : timedOut;
    EXPECT_EQ(errors, (std::vector<std::string>{expected, expected, ""}));
  }
}

// Every request runs although callbacks throw; the first failure by index comes out after all
// ended.
TEST(SideBySide, AFailingCallbackIsRethrownAfterTheOthersRan) {
  HttpTestServer server;
  server.Route("/x", HttpReply::Text("x"));
  int finished = 0;
  std::string error;
  SideBySideJobs jobs;
  jobs.prepare = [&](size_t index, int, CURLer& curler, CURL* accessor) {
    if (index == 4) throw std::runtime_error("four");
    curler.PrepareSizeQuery(accessor, Url(server, "/x"));
    return true;
  };
  jobs.finish = [&](size_t index, int, CURLer&, CURL*, CURLcode) {
    ++finished;
    if (index == 2) throw std::runtime_error("two");
    return true;
  };
  try {
    RunSideBySide(6, 3, CURLer::DefaultLimits(), nullptr, jobs);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_EQ(finished, 5);
  EXPECT_EQ(error, "two");
  EXPECT_TRUE(GetContentLengths({}, 4, CURLer::DefaultLimits(), nullptr).empty());
}

}  // namespace
