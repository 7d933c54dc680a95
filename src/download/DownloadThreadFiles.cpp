// The download thread's work on one file: its attempts, its verification against the
// configuration's digest, and the keeping of the resume record at its end.
#include <filesystem>
#include <system_error>

#include <wx/filename.h>

#include "download/DownloadMessages.h"
#include "download/DownloadThread.h"
#include "gear/log/Logger.h"
#include "gear/text/NarrowText.h"
#include "platform/file_access.h"

using lf::DownloadKeeper;
using lf::PathOf;
using lf::TruncateToEmpty;

void DownloadThread::SetKeeper(std::unique_ptr<DownloadKeeper> keeper) {
  keeper_ = std::move(keeper);
}

bool DownloadThread::FetchVerified(DownloadItem& item, bool missing) {
  const std::string expected = keeper_ ? keeper_->ExpectedDigest(item.GetUrl()) : std::string();
  // Begun before the first byte comes: a resumed file is hashed from its first byte on disk.
  if (keeper_) keeper_->Begin(item, !expected.empty());
  if (missing) FetchRest(item);
  bool fetched = missing;
  if (!expected.empty() && !DigestMatches(item, expected, false)) {
    keeper_->Begin(item, true);
    FetchRest(item);
    fetched = true;
    if (!DigestMatches(item, expected, true)) throw unexpected_error();
  }
  if (keeper_) keeper_->FileDone();
  return fetched;
}

void DownloadThread::FetchRest(DownloadItem& item) {
  Post(ID_DOWNLOAD_STATUS, item.GetDownloaded() != 0 ? STATUS_CONTINUE : STATUS_START);
  FetchWithAttempts(item);
}

bool DownloadThread::DigestMatches(DownloadItem& item, const std::string& expected,
                                   bool lastFetch) {
  const std::string actual = keeper_->Digest();
  if (actual == expected) return true;
  const std::string name = lf::narrow_text::Utf8(wxFileName(item.GetLocalPath()).GetFullName());
  // Bytes that are not the publisher's are worth nothing, whichever way the download ends.
  DiscardFile(item);
  if (lastFetch) {
    Logger::ErrorLog(wxString::FromUTF8(
        download_messages::DigestLine(download_messages::kDigestFailed, name, expected, actual)));
  } else {
    Logger::WarnLog(wxString::FromUTF8(
        download_messages::DigestLine(download_messages::kDigestRetry, name, expected, actual)));
  }
  return false;
}

void DownloadThread::FetchWithAttempts(DownloadItem& item) {
  // Only attempts that bring nothing count: a connection that drops again and again while the
  // file grows is a slow network, not a failed download.
  uint64_t mostDownloaded = item.GetDownloaded();
  for (int failures = 0; failures < kAttempts;) {
    if (DownloadFile(item)) return;
    if (item.GetDownloaded() > mostDownloaded) {
      mostDownloaded = item.GetDownloaded();
      failures = 0;
    } else {
      ++failures;
    }
  }
  throw unexpected_error();
}

void DownloadThread::DiscardFile(DownloadItem& item) {
  ReleaseItemAccessor(item);
  item.SetDownloaded(0);
  if (keeper_) keeper_->KeepNow();
  // Opened for appending: the next bytes land at the new end, byte 0.
  if (std::FILE* file = item.File()) {
    if (TruncateToEmpty(file)) return;
  }
  std::error_code error;
  std::filesystem::resize_file(PathOf(LocalPath(item)), 0, error);
}
