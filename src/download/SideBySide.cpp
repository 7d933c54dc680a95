#include "download/SideBySide.h"

#include <algorithm>
#include <atomic>
#include <thread>

void RunSideBySideJobs(size_t count, size_t maxInFlight, const CURLer::Limits& limits,
                       const RequestControl* control,
                       const std::function<void(size_t, CURLer&, const RequestControl*)>& job) {
  if (count == 0) return;
  std::vector<std::exception_ptr> errors(count);
  std::atomic<size_t> next{0};
  auto work = [&] {
    CURLer curler(limits);
    for (size_t index = next++; index < count; index = next++) {
      if (control && (control->IsCancelled() || control->IsExpired())) continue;
      try {
        job(index, curler, control);
      } catch (...) {
        errors[index] = std::current_exception();
      }
    }
  };
  const size_t threads = std::min(count, std::max<size_t>(maxInFlight, 1));
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (size_t i = 0; i < threads; ++i) workers.emplace_back(work);
  for (std::thread& worker : workers) worker.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}
