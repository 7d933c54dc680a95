/*
 * Builds the download worker's DownloadKeeper from the configuration's SHA-256 digests and, only
 * when a record path is given, a RecordKeeper whose writer puts the worker's per-file counts into
 * a copy of the resume record and serializes it.
 */
#include "ui/RecordKeeping.h"

#include <string>
#include <utility>
#include <vector>

#include "config/GameConfig.h"
#include "config/ResumerInfo.h"
#include "gear/text/NarrowText.h"
#include "platform/stable_storage.h"

namespace lf {

using lf::DownloadKeeper;
using lf::FileCount;
using lf::RecordKeeper;
using lf::RecordWriter;
using lf::SystemStableStorage;

std::unique_ptr<DownloadKeeper> MakeDownloadKeeper(const GameConfig& config,
                                                   const ResumerInfo& record,
                                                   const wxString& recordPath) {
  DownloadKeeper::Digests digests;
  for (const FileEntry& file : config.GetFiles()) {
    // Files without a digest are left out; each digest is stored under its file's URL, as UTF-8
    // bytes.
    if (!file.sha256.empty()) digests.emplace(file.url, std::string(file.sha256.utf8_str().data()));
  }
  std::unique_ptr<RecordKeeper> keeper;
  if (!recordPath.empty()) {
    // The writer has its own copy, so its later writes never change the caller's record.
    auto copy = std::make_shared<ResumerInfo>(record);
    RecordWriter writer = [copy](const std::vector<FileCount>& counts) {
      for (const FileCount& count : counts) {
        // Counts for a URL that has no record entry are dropped.
        if (ResumeEntry* entry = copy->FindByUrl(count.url)) {
          entry->SetFileSize(count.size);
          entry->SetDownloadedSize(count.downloaded);
        }
      }
      return copy->Serialize();
    };
    keeper = std::make_unique<RecordKeeper>(lf::narrow_text::ForPath(recordPath), std::move(writer),
                                            SystemStableStorage());
  }
  return std::make_unique<DownloadKeeper>(std::move(keeper), digests);
}

}  // namespace lf
