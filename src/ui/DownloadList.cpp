/*
 * Turns the resume record into the download list, and tells whether the chosen folder's volume has
 * room. The free-space lookup goes through a replaceable query kept under a mutex; while none is
 * set, the toolkit's disk-space call answers. CheckDiskSpace maps the three outcomes to pass, fail
 * with an error box, or fail silently.
 */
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
#include "ui/WindowMessages.h"

namespace lf {

namespace {

// Guards freeSpaceQuery between SetFreeSpaceQuery and QueryDiskSpace.
std::mutex queryMutex;
FreeSpaceQuery freeSpaceQuery;

bool RealFreeSpace(const wxString& folder, uint64_t& freeBytes) {
  // Failure is reported only through the false return.
  wxLogNull quiet;  // a missing folder would otherwise become an error box
  wxDiskspaceSize_t total = 0, free = 0;
  if (!wxGetDiskSpace(folder, &total, &free)) return false;
  freeBytes = static_cast<uint64_t>(free.GetValue());
  return true;
}

}  // namespace

void MakeDownloadList(const ResumerInfo& record, DownloadItems& items) {
  items.clear();
  for (const ResumeEntry& entry : record.GetEntries()) {
    items.push_back(std::make_unique<DownloadItem>(entry.GetGroup(), entry.GetId(),
                                                   entry.GetLocalPath(), entry.GetUrl(), 0,
                                                   entry.GetDownloadedSize(), false));
  }
}

FreeSpaceQuery SetFreeSpaceQuery(FreeSpaceQuery query) {
  std::lock_guard<std::mutex> guard(queryMutex);
  return std::exchange(freeSpaceQuery, std::move(query));
}

DiskSpace QueryDiskSpace(const wxString& folder, uint64_t bytesNeeded) {
  FreeSpaceQuery query;
  {
    std::lock_guard<std::mutex> guard(queryMutex);
    // The query is copied under the lock and called outside it, so a slow query does not hold the
    // mutex and a replacement made meanwhile does not affect this call.
    query = freeSpaceQuery;
  }
  uint64_t freeBytes = 0;
  const bool known = query ? query(folder, freeBytes) : RealFreeSpace(folder, freeBytes);
  if (!known) return DiskSpace::Unknown;
  // An equal amount counts as not enough: 100 bytes needed with 100 free gives NotEnough.
  return bytesNeeded >= freeBytes ? DiskSpace::NotEnough : DiskSpace::Enough;
}

bool CheckDiskSpace(const wxString& folder, uint64_t bytesNeeded, const MultiLang& texts) {
  switch (QueryDiskSpace(folder, bytesNeeded)) {
    case DiskSpace::Enough:
      return true;
    case DiskSpace::NotEnough:
      ShowMessageBox(texts.GetText("E_DISKFULL"), window_messages::kErrorTitle,
                     wxOK | wxICON_ERROR);
      return false;
    case DiskSpace::Unknown:
      return false;
  }
  // Reached only with a value outside the three enumerators.
  return false;
}

}  // namespace lf
