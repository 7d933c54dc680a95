#include "ui/DownloadList.h"

#include <memory>
#include <mutex>
#include <utility>

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "ui/MessageBox.h"

namespace {

std::mutex queryMutex;
FreeSpaceQuery freeSpaceQuery;

bool RealFreeSpace(const wxString& folder, uint64_t& freeBytes) {
  wxLogNull quiet;  // a missing folder would otherwise become an error box
  wxDiskspaceSize_t total = 0, free = 0;
  if (!wxGetDiskSpace(folder, &total, &free)) return false;
  freeBytes = static_cast<uint64_t>(free.GetValue());
  return true;
}

}  // namespace

uint64_t BuildDownloadList(const ResumerInfo& record, CURLer& curler, DownloadItems& items) {
  items.clear();
  uint64_t needed = 0;
  for (const ResumeEntry& entry : record.GetEntries()) {
    const double length = curler.GetContentLength(entry.GetUrl());
    // libcurl's -1 (no length) and the 0 of a failed query are no size; a 0-byte file is
    // fetched once and so learned from the reply. The bound keeps the conversion defined.
    const bool known = length > 0 && length < 18446744073709551616.0;
    const uint64_t size = known ? static_cast<uint64_t>(length) : 0;
    const uint64_t downloaded = entry.GetDownloadedSize();
    if (known && size > downloaded) needed += size - downloaded;
    items.push_back(std::make_unique<DownloadItem>(entry.GetGroup(), entry.GetId(),
                                                   entry.GetLocalPath(), entry.GetUrl(), size,
                                                   downloaded, known));
  }
  return needed;
}

FreeSpaceQuery SetFreeSpaceQuery(FreeSpaceQuery query) {
  std::lock_guard<std::mutex> guard(queryMutex);
  return std::exchange(freeSpaceQuery, std::move(query));
}

DiskSpace QueryDiskSpace(const wxString& folder, uint64_t bytesNeeded) {
  FreeSpaceQuery query;
  {
    std::lock_guard<std::mutex> guard(queryMutex);
    query = freeSpaceQuery;
  }
  uint64_t freeBytes = 0;
  const bool known = query ? query(folder, freeBytes) : RealFreeSpace(folder, freeBytes);
  if (!known) return DiskSpace::Unknown;
  return bytesNeeded >= freeBytes ? DiskSpace::NotEnough : DiskSpace::Enough;
}

bool CheckDiskSpace(const wxString& folder, uint64_t bytesNeeded, const MultiLang& texts) {
  switch (QueryDiskSpace(folder, bytesNeeded)) {
    case DiskSpace::Enough:
      return true;
    case DiskSpace::NotEnough:
      ShowMessageBox(texts.GetText("E_DISKFULL"), "Error", wxOK | wxICON_ERROR);
      return false;
    case DiskSpace::Unknown:
      return false;
  }
  return false;
}
