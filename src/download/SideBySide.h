// Requests side by side on one libcurl multi handle, driven by the calling thread: the start-up
// images and the size queries of a download list. The caller says how to set up a request's
// easy handle and what to make of its end; the transfers themselves run here.
//
// Contract:
// - RunSideBySide runs request index for every index in [0, count), starting them in index
//   order, and returns when every started request has ended. It blocks the calling thread and
//   starts no other thread; every callback runs on the calling thread.
// - At most `maxInFlight` requests (at least one) are in flight at a time. Their easy handles
//   are kept for the next requests (reset between them) and use the process's shared
//   connection cache where the set-up attaches it, so a list of files on one host costs a few
//   kept-alive connections, not one per request.
// - `prepare(index, attempt, curler, accessor)` sets up a fresh or reset `accessor` for attempt
//   `attempt` (1, 2, ...) of request `index`, with `curler`, which RunSideBySide makes with
//   `limits`: those bound every single request (a silent server costs at most its no-byte
//   limit). It returns false when there is nothing to run (the request is then done).
// - `finish(index, attempt, curler, accessor, result)` is called once per attempt that was
//   started, with libcurl's result; it returns true when the request is done, false to run it
//   again as the next attempt (on a new set-up, as the last one in the queue of waiting
//   requests: it does not hold up the others).
// - `control` (may be null) is the caller's and outlives the call. Once it is cancelled or its
//   deadline has passed (looked at least every RequestControl::kCheckInterval), nothing more is
//   started or run again, and every request in flight ends at once: its finish sees
//   CURLE_ABORTED_BY_CALLBACK for a cancel, CURLE_OPERATION_TIMEDOUT for the deadline.
// - Results belong to the caller, stored by index, so they come out in index order whatever
//   order the requests end in. The first exception a callback throws (by index) is thrown again
//   once every request has ended; the request that threw is done.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include <curl/curl.h>
#include <wx/string.h>

#include "download/CURLer.h"
#include "download/RequestControl.h"

namespace lf {

struct SideBySideJobs {
  std::function<bool(size_t index, int attempt, CURLer& curler, CURL* accessor)> prepare;
  std::function<bool(size_t index, int attempt, CURLer& curler, CURL* accessor, CURLcode result)>
      finish;
};

void RunSideBySide(size_t count, size_t maxInFlight, const CURLer::Limits& limits,
                   const RequestControl* control, const SideBySideJobs& jobs);

// The size queries of a download list: CURLer::GetContentLength of every URL, with its options
// and its reading of the reply (a failure is logged and gives 0, a reply without a length or a
// web page for a file gives -1), side by side. A request that the control ended gives 0.
std::vector<double> GetContentLengths(const std::vector<wxString>& urls, size_t maxInFlight,
                                      const CURLer::Limits& limits, const RequestControl* control);

}  // namespace lf
