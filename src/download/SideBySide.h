// Blocking requests side by side: the start-up images now, the size queries of a download list
// later. A job is any blocking work on a CURLer (Get, GetContentLength, FetchOverHttp).
//
// Contract:
// - RunSideBySide calls job(index, curler, control) once for every index in [0, count) and
//   returns when every started job has returned. Results come back in index order, whatever
//   order the jobs end in.
// - At most `maxInFlight` jobs run at a time (at least one), each on a thread of its own that
//   RunSideBySide starts and joins. A thread keeps one CURLer, made with `limits`, for all the
//   jobs it runs (its kept accessors serve the next job); a CURLer is never shared.
//   `limits` bound every single request: a silent server costs at most its no-byte limit.
// - `control` (may be null) is the caller's and outlives the call. Jobs should hand it to
//   their requests: a cancel or a passed deadline then ends the running ones. A job not yet
//   started when the control is cancelled or expired is not started; its result stays Result{}.
// - A job runs on another thread than the caller's: it must not touch the GUI or unguarded
//   shared state; it gets only its index. The first exception a job throws (by index) is
//   thrown again by RunSideBySide after every thread has been joined.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

#include "download/CURLer.h"
#include "download/RequestControl.h"

// The untyped core: job(index, curler, control) for every index; exceptions by index.
void RunSideBySideJobs(size_t count, size_t maxInFlight, const CURLer::Limits& limits,
                       const RequestControl* control,
                       const std::function<void(size_t, CURLer&, const RequestControl*)>& job);

template <class Result, class Job>
std::vector<Result> RunSideBySide(size_t count, size_t maxInFlight, const CURLer::Limits& limits,
                                  const RequestControl* control, const Job& job) {
  std::vector<Result> results(count);
  RunSideBySideJobs(count, maxInFlight, limits, control,
                    [&](size_t index, CURLer& curler, const RequestControl* c) {
                      results[index] = job(index, curler, c);
                    });
  return results;
}
