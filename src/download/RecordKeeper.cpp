/*
 * Keeps the resume record: CountsOf takes each item's URL, size and downloaded bytes, and Keep
 * syncs the data of the grown files before the writer's bytes replace the record, logging a
 * failure only once until a keep succeeds again.
 */
#include "download/RecordKeeper.h"

#include <utility>

#include "download/DownloadMessages.h"
#include "gear/log/Logger.h"
#include "platform/stable_storage.h"

namespace lf {

using lf::ReplaceFileDurably;
using lf::StableStorage;

RecordKeeper::RecordKeeper(std::string path, RecordWriter writer, StableStorage& storage)
    : path_(std::move(path)), writer_(std::move(writer)), storage_(storage) {}

std::vector<FileCount> RecordKeeper::CountsOf(const DownloadItems& items) {
  std::vector<FileCount> counts;
  counts.reserve(items.size());
  for (const auto& item : items) {
    // Null items are skipped, so counts can be shorter than items and their positions need not
    // match.
    if (item) counts.push_back({item->GetUrl(), item->GetSize(), item->GetDownloaded()});
  }
  return counts;
}

bool RecordKeeper::Keep(const std::vector<FileCount>& counts, const std::vector<int>& dataFds) {
  bool ok = true;
  // Short-circuits: after the first failed sync no later file is synced and no record is written.
  for (const int fd : dataFds) ok = ok && storage_.SyncData(fd);
  if (ok) {
    const std::string bytes = writer_(counts);
    ok = !bytes.empty() && ReplaceFileDurably(storage_, path_, bytes);
  }
  // Once per download: a disk that refuses the record refuses it every few seconds.
  if (!ok && !warned_) {
    warned_ = true;
    Logger::WarnLog(wxString::FromUTF8(download_messages::kKeepFailed) + wxString::FromUTF8(path_));
  }
  // A success re-arms the warning, so the next failure after a good keep is logged again.
  if (ok) warned_ = false;
  return ok;
}

}  // namespace lf
