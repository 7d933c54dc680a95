/*
 * Runs many libcurl transfers on one multi handle from the calling thread. Runner queues every
 * index as attempt 1 and keeps a fixed number of slots, each with a reusable easy handle. Each
 * turn it checks the control, fills free slots, performs, passes each ended transfer to finish,
 * queues retries at the back and polls. Callback exceptions are kept per index and rethrown after
 * the loop; the destructor detaches and frees every handle, also when Run throws.
 */
#include "download/SideBySide.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <stdexcept>

#include "download/CurlerMessages.h"
#include "gear/log/Logger.h"

namespace lf {

namespace {

// One in-flight place: its easy handle survives between requests, and index and attempt name the
// transfer it carries.
struct Slot {
  CURL* accessor = nullptr;
  size_t index = 0;
  int attempt = 0;
  bool busy = false;
};

struct Pending {
  size_t index;
  int attempt;
};

class Runner {
 public:
  Runner(size_t count, size_t maxInFlight, const CURLer::Limits& limits,
         const RequestControl* control, const SideBySideJobs& jobs)
      : curler_(limits),
        control_(control),
        jobs_(jobs),
        errors_(count),
        slots_(std::min(count, std::max<size_t>(maxInFlight, 1))) {
    for (size_t i = 0; i < count; ++i) waiting_.push_back({i, 1});
  }

  ~Runner() {
    for (Slot& slot : slots_) {
      if (!slot.accessor) continue;
      if (slot.busy && manager_) curl_multi_remove_handle(manager_, slot.accessor);
      curl_easy_cleanup(slot.accessor);
    }
    curler_.ReleaseManager(manager_);
  }

  void Run() {
    if (waiting_.empty()) return;
    manager_ = curler_.CreateManager();
    for (;;) {
      const CURLcode stop = StopCode();
      // Once stopped, waiting requests are never started and get no finish call; with nothing in
      // flight the loop simply ends.
      if (stop == CURLE_OK) FillSlots();
      if (inFlight_ == 0) break;
      if (stop != CURLE_OK) {
        EndAll(stop);
        break;
      }
      int running = 0;
      CheckMulti(curl_multi_perform(manager_, &running));
      int left = 0;
      bool freed = false;
      while (CURLMsg* message = curl_multi_info_read(manager_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Ended(message->easy_handle, message->data.result);
        freed = true;
      }
      if (inFlight_ == 0 && waiting_.empty()) break;
      // A freed slot takes the next request now, not after the next socket event.
      if (running == 0 || (freed && !waiting_.empty())) continue;
      // Without a control the poll waits at most one second; with one it wakes at least every
      // kCheckInterval, sooner near the deadline, so StopCode sees a cancel in time.
      const long wait = control_ ? static_cast<long>(control_->NextWait().count()) : 1000L;
      // libcurl shortens the wait itself when one of its timers is due earlier.
      CheckMulti(curl_multi_poll(manager_, nullptr, 0, static_cast<int>(wait), nullptr));
    }
    // Errors are scanned by index, so the lowest failed index is thrown, not the earliest in time.
    for (const std::exception_ptr& error : errors_)
      if (error) std::rethrow_exception(error);
  }

 private:
  CURLcode StopCode() const {
    if (!control_) return CURLE_OK;
    if (control_->IsCancelled()) return CURLE_ABORTED_BY_CALLBACK;
    if (control_->IsExpired()) return CURLE_OPERATION_TIMEDOUT;
    return CURLE_OK;
  }

  static void CheckMulti(CURLMcode code) {
    if (code != CURLM_OK) throw std::runtime_error(curler_messages::MultiCode(code));
  }

  void FillSlots() {
    for (Slot& slot : slots_) {
      // A while, not an if: a prepare that returns false or throws leaves the slot free, so the
      // next waiting request takes it at once.
      while (!slot.busy && !waiting_.empty()) {
        const Pending next = waiting_.front();
        waiting_.pop_front();
        Start(slot, next);
      }
    }
  }

  void Start(Slot& slot, const Pending& request) {
    if (slot.accessor) {
      curl_easy_reset(slot.accessor);
    } else {
      slot.accessor = curl_easy_init();
    }
    slot.index = request.index;
    slot.attempt = request.attempt;
    try {
      if (!slot.accessor) throw std::runtime_error(curler_messages::kInvalidHandle);
      // A false from prepare means nothing to run: the request is done without any finish call.
      if (!jobs_.prepare(request.index, request.attempt, curler_, slot.accessor)) return;
      CheckMulti(curl_multi_add_handle(manager_, slot.accessor));
    } catch (...) {
      Keep(request.index, std::current_exception());
      return;
    }
    slot.busy = true;
    ++inFlight_;
  }

  void Ended(CURL* accessor, CURLcode result) {
    for (Slot& slot : slots_) {
      if (!slot.busy || slot.accessor != accessor) continue;
      curl_multi_remove_handle(manager_, accessor);
      slot.busy = false;
      --inFlight_;
      Finish(slot, result, true);
      return;
    }
  }

  void Finish(Slot& slot, CURLcode result, bool mayRetry) {
    try {
      const bool done = jobs_.finish(slot.index, slot.attempt, curler_, slot.accessor, result);
      // A retry goes to the back: with 0 retrying while 1 and 2 wait, the order becomes 1, 2, then
      // 0 as attempt 2.
      if (!done && mayRetry) waiting_.push_back({slot.index, slot.attempt + 1});
    } catch (...) {
      Keep(slot.index, std::current_exception());
    }
  }

  void EndAll(CURLcode stop) {
    for (Slot& slot : slots_) {
      if (!slot.busy) continue;
      curl_multi_remove_handle(manager_, slot.accessor);
      slot.busy = false;
      --inFlight_;
      // No retry after a stop: finish sees the stop code and a false answer is dropped.
      Finish(slot, stop, false);
    }
  }

  void Keep(size_t index, std::exception_ptr error) {
    // Only the first error of an index is kept; later ones for the same index are discarded.
    if (!errors_[index]) errors_[index] = std::move(error);
  }

  CURLer curler_;
  const RequestControl* control_;
  const SideBySideJobs& jobs_;
  std::vector<std::exception_ptr> errors_;
  std::vector<Slot> slots_;
  std::deque<Pending> waiting_;
  size_t inFlight_ = 0;
  CURLM* manager_ = nullptr;
};

}  // namespace

void RunSideBySide(size_t count, size_t maxInFlight, const CURLer::Limits& limits,
                   const RequestControl* control, const SideBySideJobs& jobs) {
  Runner(count, maxInFlight, limits, control, jobs).Run();
}

std::vector<double> GetContentLengths(const std::vector<wxString>& urls, size_t maxInFlight,
                                      const CURLer::Limits& limits, const RequestControl* control) {
  std::vector<double> lengths(urls.size(), 0.0);
  SideBySideJobs jobs;
  // A failed set-up is logged and its length stays 0, with no finish call for that index.
  jobs.prepare = [&urls](size_t index, int, CURLer& curler, CURL* accessor) {
    try {
      curler.PrepareSizeQuery(accessor, urls[index]);
      return true;
    } catch (const std::exception& e) {  // as GetContentLength: logged, size 0
      Logger::ErrorLog(wxString::FromUTF8(e.what()));
      return false;
    }
  };
  jobs.finish = [&](size_t index, int, CURLer& curler, CURL* accessor, CURLcode result) {
    // Each ended query is done at once, so GetContentLengths never asks for a retry.
    lengths[index] = curler.FinishSizeQuery(accessor, urls[index], result);
    return true;
  };
  RunSideBySide(urls.size(), maxInFlight, limits, control, jobs);
  return lengths;
}

}  // namespace lf
