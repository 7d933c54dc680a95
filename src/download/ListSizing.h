// Sizing a download list: one size query per item, side by side on the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "download/CURLer.h"
#include "download/DownloadItem.h"
#include "download/RequestControl.h"

namespace lf {

// Size queries in flight at once: enough to hide a long round trip, few enough that a server
// sees no more connections than a browser opens to it.
inline constexpr size_t kSizeQueriesInFlight = 8;

// Gives every item of unknown size the size its URL's size query reports (in the list's order,
// whatever order the answers come in). A size that cannot be learned (a failed query, a reply
// without a length, a web page answering for a file, or a query the control ended) leaves the
// item's size unknown: the download takes it from the reply. Returns NeededBytes.
uint64_t SizeDownloadList(DownloadItems& items, const RequestControl* control,
                          size_t maxInFlight = kSizeQueriesInFlight,
                          const CURLer::Limits& limits = CURLer::DefaultLimits());

// The bytes still to come: the sum of size - downloaded over the items of known size.
uint64_t NeededBytes(const DownloadItems& items);

}  // namespace lf
