// Fetching the start-up documents: a location that names an existing local file is read from
// disk; anything else is fetched with up to three immediate CURLer::Get attempts.
#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include <wx/string.h>

#include "download/CURLer.h"

namespace lf {

enum class ThirdFailure {
  Swallow,  // the result is empty after three failed attempts
  Throw     // the third attempt's runtime_error is passed on
};

// How long one series of attempts may wait on a server.
struct FetchLimits {
  CURLer::Limits request = CURLer::DefaultLimits();  // every attempt's
  // An attempt ended by silence (libcurl's time-out) ends the series: a server that accepts
  // and never answers is not asked again. Refusals and error statuses are still retried.
  bool silenceEndsSeries = false;
};

// The bounds of start-up: a player should see the window, or the failure box, within seconds
// whatever the servers do, yet an answer that keeps flowing is waited for.
namespace startup_fetch {
// The multi-language and the game configuration documents: without them the program cannot
// run, so each gets several silent attempts, but the series (with its retries) is bounded.
inline constexpr long kRequiredSilenceSeconds = 10;
inline constexpr std::chrono::seconds kRequiredTotal{30};
// The interval answer and the control images: their defaults or the skin's fallback stand.
inline constexpr long kOptionalSilenceSeconds = 5;
inline constexpr std::chrono::seconds kOptionalTotal{15};
// Control images fetched at once.
inline constexpr size_t kImagesInFlight = 8;

inline FetchLimits Required() { return {CURLer::SilenceLimits(kRequiredSilenceSeconds), false}; }
inline FetchLimits Optional() { return {CURLer::SilenceLimits(kOptionalSilenceSeconds), true}; }
}  // namespace startup_fetch

// Bytes of a local file as they are (no terminator; empty when it cannot be read), or a Get
// buffer (ending in one zero byte). Blocks the calling thread. `control` (may be null) is
// handed to every attempt: a cancel or a passed deadline also ends the series of attempts.
ByteBuffer FetchDocument(const wxString& location, ThirdFailure onThirdFailure,
                         const RequestControl* control = nullptr,
                         const FetchLimits& limits = FetchLimits());

// Up to three Get attempts on one CURLer, never a local file (control images, interval answer).
ByteBuffer FetchOverHttp(const wxString& url, ThirdFailure onThirdFailure,
                         const RequestControl* control = nullptr,
                         const FetchLimits& limits = FetchLimits());
// The same on a CURLer of the caller's (its limits apply; only silenceEndsSeries is read).
ByteBuffer FetchOverHttp(CURLer& curler, const wxString& url, ThirdFailure onThirdFailure,
                         const RequestControl* control, const FetchLimits& limits);
// FetchOverHttp with ThirdFailure::Swallow for every URL, side by side on the calling thread
// (RunSideBySide: at most `maxInFlight` at a time, each attempt bounded by limits.request); a
// failed attempt goes to the back of the queue, so a retry never holds up the other URLs.
std::vector<ByteBuffer> FetchOverHttpSideBySide(const std::vector<wxString>& urls,
                                                size_t maxInFlight, const RequestControl* control,
                                                const FetchLimits& limits);

}  // namespace lf
