/*
 * Frees what an item holds at its end: the destructor cleans up the libcurl accessor, then closes
 * the file.
 */
#include "download/DownloadItem.h"

DownloadItem::DownloadItem(const wxString& group, const wxString& id, const wxString& localPath,
                           const wxString& url, uint64_t size, uint64_t downloaded, bool sizeKnown)
    : group_(group),
      id_(id),
      localPath_(localPath),
      url_(url),
      size_(size),
      downloaded_(downloaded),
      sizeKnown_(sizeKnown) {}

DownloadItem::~DownloadItem() {
  if (accessor_) curl_easy_cleanup(accessor_);
  CloseFile();
}

void DownloadItem::CloseFile() {
  if (file_) std::fclose(file_);
  // Cleared so that a later CloseFile, or the destructor, does not close the same stream twice.
  file_ = nullptr;
}
