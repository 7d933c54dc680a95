// What the download window does around the start of the download thread, without a window: make
// the download list from the resume record (the worker sizes it, SizeDownloadList) and check
// the free space of the download folder once it is sized.
//
// Threads: the window thread; the list is made while no download thread exists.
#pragma once

#include <cstdint>
#include <functional>

#include <wx/string.h>

#include "download/DownloadItem.h"

class MultiLang;
class ResumerInfo;

namespace lf {

// Empties `items` and appends one item per resume entry, in order, with the entry's group, id,
// local path, URL and downloaded size, and its size still unknown.
void MakeDownloadList(const ResumerInfo& record, DownloadItems& items);

// The free bytes of the volume that holds `folder`; false when they cannot be learned.
using FreeSpaceQuery = std::function<bool(const wxString& folder, uint64_t& freeBytes)>;
// Replaces the query (an empty one restores the real one); returns the old one. For tests.
FreeSpaceQuery SetFreeSpaceQuery(FreeSpaceQuery query);

enum class DiskSpace { Enough, NotEnough, Unknown };
DiskSpace QueryDiskSpace(const wxString& folder, uint64_t bytesNeeded);

// The check before a start: passes when the folder's volume has more than `bytesNeeded` free.
// Not enough: the text of "E_DISKFULL" in a box titled "Error" (OK, error icon). Unknown free
// space fails without a box.
bool CheckDiskSpace(const wxString& folder, uint64_t bytesNeeded, const MultiLang& texts);

}  // namespace lf
