// What the download window does before it starts the download thread, without a window: build
// the download list from the resume record (one size query per file) and check the free space
// of the download folder.
//
// Threads: the window thread, while no download thread exists.
#pragma once

#include <cstdint>
#include <functional>

#include <wx/string.h>

#include "download/CURLer.h"
#include "download/DownloadItem.h"

class MultiLang;
class ResumerInfo;

// Empties `items` and appends one item per resume entry, in order, sized with one
// GetContentLength of its URL. A size that could not be learned (a failed query, a reply
// without a length, or a web page answering for a file) leaves the item's size unknown: the
// thread takes it from the download.
// Returns the bytes still needed: the sum of size - downloaded over the items of known size.
uint64_t BuildDownloadList(const ResumerInfo& record, CURLer& curler, DownloadItems& items);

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
