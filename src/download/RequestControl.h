// Cancel flag and deadline for the blocking requests of CURLer (Get, GetContentLength) and of
// the document fetchers built on them.
//
// Contract:
// - The caller owns the control and keeps it alive until every request it was passed to has
//   returned. One control may serve several requests in a row (a whole series of attempts, or a
//   start-up phase): the deadline is a point in time, not a per-request budget.
// - Cancel() may be called from any thread, at any time, also before a request starts; it
//   cannot be undone. A request that sees it ends within kCheckInterval.
// - A request that finds the control cancelled or its deadline passed ends with the runtime
//   error of libcurl's own code for it: CURLE_ABORTED_BY_CALLBACK for a cancel,
//   CURLE_OPERATION_TIMEDOUT for the deadline (the usual CheckCode texts), and releases what it
//   holds. Nothing of a partial body is promised to the caller.
// - Without a control (a null pointer) a request is bounded only by CURLer's limits.
#pragma once

#include <atomic>
#include <chrono>

namespace lf {

class RequestControl {
 public:
  using Clock = std::chrono::steady_clock;

  // How often a running request looks at the control.
  static constexpr std::chrono::milliseconds kCheckInterval{100};

  // Not cancelled, no deadline.
  RequestControl() = default;
  // Not cancelled; the deadline is `budget` from now.
  explicit RequestControl(Clock::duration budget);
  RequestControl(const RequestControl&) = delete;
  RequestControl& operator=(const RequestControl&) = delete;

  void Cancel() { cancelled_.store(true, std::memory_order_release); }
  bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Sets (or moves) the deadline. Only the thread that runs the requests may set it, between
  // requests; Cancel is the one call meant for other threads.
  void SetDeadline(Clock::time_point deadline);
  bool HasDeadline() const { return hasDeadline_; }
  bool IsExpired() const { return hasDeadline_ && Clock::now() >= deadline_; }
  // How long a request may wait before it looks again: kCheckInterval, or less when the
  // deadline is nearer (zero once it has passed).
  std::chrono::milliseconds NextWait() const;

 private:
  std::atomic<bool> cancelled_{false};
  bool hasDeadline_ = false;
  Clock::time_point deadline_{};
};

}  // namespace lf
