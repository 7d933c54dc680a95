// One file of the download list. The window builds the list before a download starts and owns
// it; the download thread only uses the items (it may learn their sizes first) until it has
// been destroyed.
//
// Threads: the counters are atomic, so the window (and the thread's hooks) can read them while
// the worker writes. The accessor and the file belong to the worker while the thread exists.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <wx/string.h>

class DownloadItem {
 public:
  // `size` 0 with `sizeKnown` false: the size query failed or the server sent no length; the
  // thread then fetches the file from `downloaded` on and takes the size from the response.
  DownloadItem(const wxString& group, const wxString& id, const wxString& localPath,
               const wxString& url, uint64_t size, uint64_t downloaded, bool sizeKnown = true);
  // Releases the accessor and closes the file.
  ~DownloadItem();
  DownloadItem(const DownloadItem&) = delete;
  DownloadItem& operator=(const DownloadItem&) = delete;

  const wxString& GetGroup() const { return group_; }
  const wxString& GetId() const { return id_; }
  const wxString& GetLocalPath() const { return localPath_; }
  const wxString& GetUrl() const { return url_; }

  uint64_t GetSize() const { return size_.load(std::memory_order_relaxed); }
  uint64_t GetDownloaded() const { return downloaded_.load(std::memory_order_relaxed); }
  bool IsSizeKnown() const { return sizeKnown_.load(std::memory_order_relaxed); }

  void SetSize(uint64_t size) {
    size_.store(size, std::memory_order_relaxed);
    sizeKnown_.store(true, std::memory_order_relaxed);
  }
  void SetDownloaded(uint64_t downloaded) {
    downloaded_.store(downloaded, std::memory_order_relaxed);
  }
  void AddDownloaded(uint64_t bytes) { downloaded_.fetch_add(bytes, std::memory_order_relaxed); }

  // The ranged request of the current attempt (worker only).
  CURL*& Accessor() { return accessor_; }
  // The local file, open for appending while the item is being fetched (worker only).
  std::FILE*& File() { return file_; }
  void CloseFile();

 private:
  wxString group_;
  wxString id_;
  wxString localPath_;
  wxString url_;
  std::atomic<uint64_t> size_;
  std::atomic<uint64_t> downloaded_;
  std::atomic<bool> sizeKnown_;
  CURL* accessor_ = nullptr;
  std::FILE* file_ = nullptr;
};

using DownloadItems = std::vector<std::unique_ptr<DownloadItem>>;
