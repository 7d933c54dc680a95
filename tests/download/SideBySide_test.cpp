#include "download/SideBySide.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HttpTestServer.h"
#include "download/DocumentFetch.h"

namespace {

using namespace std::chrono_literals;

std::string Text(const ByteBuffer& buffer) {
  return buffer.empty() ? std::string() : std::string(buffer.data());  // without the terminator
}

// Later paths answer sooner, so the jobs end in the reverse of their order.
TEST(SideBySide, ResultsInTheGivenOrderWithAtMostNInFlight) {
  HttpTestServer server;
  constexpr size_t kCount = 12;
  for (size_t i = 0; i < kCount; ++i) {
    HttpReply reply = HttpReply::Text("body " + std::to_string(i));
    reply.stall = std::chrono::milliseconds(30 * (kCount - i));
    server.Route("/" + std::to_string(i), reply);
  }
  for (size_t limit : {size_t{1}, size_t{3}, size_t{8}, size_t{50}}) {
    SCOPED_TRACE(limit);
    std::atomic<size_t> inFlight{0};
    std::atomic<size_t> most{0};
    RequestControl control;
    const std::vector<ByteBuffer> results = RunSideBySide<ByteBuffer>(
        kCount, limit, CURLer::DefaultLimits(), &control,
        [&](size_t index, CURLer& curler, const RequestControl* c) {
          const size_t now = ++inFlight;
          size_t seen = most;
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          ByteBuffer body;
          curler.Get(server.Url("/" + std::to_string(index)), body, c);
          --inFlight;
          return body;
        });
    ASSERT_EQ(results.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) EXPECT_EQ(Text(results[i]), "body " + std::to_string(i));
    EXPECT_LE(most.load(), limit);
    if (limit > 1) {
      EXPECT_GT(most.load(), 1u) << "the jobs never ran side by side";
    }
  }
}

// Four silent servers cost about one no-byte limit, not four (libcurl notices a one-second
// silence after about two); every result stays empty.
TEST(SideBySide, SilentServersCostOneNoByteLimitTogether) {
  HttpTestServer server;
  HttpReply silent = HttpReply::Text("late");
  silent.stall = 15s;
  server.Route("/silent", silent);
  const CURLer::Limits limits = CURLer::SilenceLimits(1);
  const auto start = std::chrono::steady_clock::now();
  const std::vector<ByteBuffer> results = RunSideBySide<ByteBuffer>(
      4, 4, limits, nullptr, [&](size_t, CURLer& curler, const RequestControl* c) {
        FetchLimits fetch{limits, true};
        return FetchOverHttp(curler, server.Url("/silent"), ThirdFailure::Swallow, c, fetch);
      });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  for (const ByteBuffer& result : results) EXPECT_TRUE(result.empty());
  EXPECT_EQ(server.RequestCount(), 4u) << "silence must not be asked again";
  EXPECT_LT(elapsed, 5s);  // one after another: about four times two seconds
}

TEST(SideBySide, ControlEndsRunningJobsAndStartsNoMore) {
  HttpTestServer server;
  HttpReply silent = HttpReply::Text("late");
  silent.stall = 15s;
  server.Route("/silent", silent);
  {
    RequestControl cancelled;
    cancelled.Cancel();
    std::atomic<int> calls{0};
    const auto results = RunSideBySide<int>(
        5, 2, CURLer::DefaultLimits(), &cancelled,
        [&](size_t, CURLer&, const RequestControl*) { return ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(results, std::vector<int>(5, 0));
  }
  // Two jobs wait on the silent server until the deadline; the third is never started.
  RequestControl deadline(300ms);
  std::atomic<int> calls{0};
  const auto start = std::chrono::steady_clock::now();
  const auto results = RunSideBySide<std::string>(
      3, 2, CURLer::DefaultLimits(), &deadline,
      [&](size_t, CURLer& curler, const RequestControl* c) {
        ++calls;
        ByteBuffer body;
        try {
          curler.Get(server.Url("/silent"), body, c);
        } catch (const std::runtime_error& error) {
          return std::string(error.what());
        }
        return Text(body);
      });
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(calls, 2);
  const std::string timedOut = "Invalid code of http accessor : " +
                               std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + "[28]";
  EXPECT_EQ(results, (std::vector<std::string>{timedOut, timedOut, ""}));
}

// Every job runs although one throws; the first failure by index comes out after all ended.
TEST(SideBySide, AFailingJobIsRethrownAfterTheOthersRan) {
  std::atomic<int> calls{0};
  std::string error;
  try {
    RunSideBySide<int>(6, 3, CURLer::DefaultLimits(), nullptr,
                       [&](size_t index, CURLer&, const RequestControl*) {
                         ++calls;
                         if (index == 4) throw std::runtime_error("four");
                         if (index == 2) throw std::runtime_error("two");
                         return 0;
                       });
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(error, "two");
  EXPECT_TRUE(RunSideBySide<int>(0, 4, CURLer::DefaultLimits(), nullptr,
                                 [](size_t, CURLer&, const RequestControl*) { return 1; })
                  .empty());
}

}  // namespace
