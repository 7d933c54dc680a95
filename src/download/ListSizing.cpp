#include "download/ListSizing.h"

#include <vector>

#include "download/SideBySide.h"

namespace lf {

uint64_t SizeDownloadList(DownloadItems& items, const RequestControl* control, size_t maxInFlight,
                          const CURLer::Limits& limits) {
  std::vector<wxString> urls;
  urls.reserve(items.size());
  for (const auto& item : items) urls.push_back(item->GetUrl());
  const std::vector<double> lengths = GetContentLengths(urls, maxInFlight, limits, control);
  for (size_t i = 0; i < items.size(); ++i) {
    // libcurl's -1 (no length) and the 0 of a failed query are no size; a 0-byte file is
    // fetched once and so learned from the reply. The bound keeps the conversion defined.
    const double length = lengths[i];
    if (!items[i]->IsSizeKnown() && length > 0 && length < 18446744073709551616.0)
      items[i]->SetSize(static_cast<uint64_t>(length));
  }
  return NeededBytes(items);
}

uint64_t NeededBytes(const DownloadItems& items) {
  uint64_t needed = 0;
  for (const auto& item : items) {
    const uint64_t size = item->GetSize(), downloaded = item->GetDownloaded();
    if (item->IsSizeKnown() && size > downloaded) needed += size - downloaded;
  }
  return needed;
}

}  // namespace lf
