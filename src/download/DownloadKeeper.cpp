#include "download/DownloadKeeper.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "download/Sha256.h"
#include "gear/text/NarrowText.h"
#include "platform/file_access.h"
#include "platform/stable_storage.h"

namespace lf {

namespace {

int OpenItemFile(const DownloadItem& item) {
  return OpenForReading(lf::narrow_text::ForPath(item.GetLocalPath()));
}

uint64_t TotalOf(const std::vector<FileCount>& counts) {
  uint64_t total = 0;
  for (const FileCount& count : counts) total += count.downloaded;
  return total;
}

}  // namespace

struct DownloadKeeper::Tracked {
  DownloadItem* item = nullptr;
  int fd = -1;  // read back for the digest and synced; the worker's handle stays its own
  bool hash = false;
  // Hash thread only, until `done`; then the worker reads `digest`.
  Sha256 sha;
  uint64_t hashed = 0;
  bool failed = false;
  uint64_t writebackFrom = 0;  // keep thread only
  // Guarded by the keeper's mutex.
  bool wanted = false;
  bool done = false;
  std::string digest;

  ~Tracked() {
    if (fd >= 0) CloseFile(fd);
  }
};

DownloadKeeper::DownloadKeeper(std::unique_ptr<RecordKeeper> record, const Digests& digests,
                               std::chrono::milliseconds interval)
    : record_(std::move(record)), interval_(interval) {
  for (const auto& [url, digest] : digests) {
    if (digest.empty()) continue;
    std::string lower = digest;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    digests_.emplace(url.Lower(), lower);
  }
}

std::string DownloadKeeper::ExpectedDigest(const wxString& url) const {
  const auto it = digests_.find(url.Lower());
  return it == digests_.end() ? std::string() : it->second;
}

DownloadKeeper::~DownloadKeeper() { End(false); }

void DownloadKeeper::Start(const DownloadItems& items) {
  items_ = &items;
  if (record_) {
    std::vector<FileCount> counts = RecordKeeper::CountsOf(items);
    for (size_t i = 0; i < items.size() && i < counts.size(); ++i) {
      FileCount& count = counts[i];
      if (count.downloaded == 0) continue;
      const int fd = OpenItemFile(*items[i]);
      const long long size = fd < 0 ? -1 : SizeOf(fd);
      if (size < 0) {
        count.downloaded = 0;
      } else {
        count.downloaded = std::min<uint64_t>(count.downloaded, static_cast<uint64_t>(size));
        if (!record_->Storage().SyncData(fd)) count.downloaded = 0;
      }
      if (fd >= 0) CloseFile(fd);
    }
    std::lock_guard<std::mutex> keeping(keepMutex_);
    record_->Keep(counts, {});
    keptTotal_ = TotalOf(counts);
    lastKeep_ = std::chrono::steady_clock::now();
  }
  if (!digests_.empty()) hashThread_ = std::thread([this] { RunHash(); });
  if (record_) keepThread_ = std::thread([this] { RunKeep(); });
}

void DownloadKeeper::Begin(DownloadItem& item, bool hash) {
  auto file = std::make_shared<Tracked>();
  file->item = &item;
  file->fd = OpenItemFile(item);
  file->hash = hash;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    current_ = std::move(file);
  }
  changed_.notify_all();
}

std::string DownloadKeeper::Digest() {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::shared_ptr<Tracked> file = current_;
  if (!file || !file->hash) return std::string();
  file->wanted = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return file->done || quit_ || !hashThread_.joinable(); });
  return file->done ? file->digest : std::string();
}

void DownloadKeeper::KeepNow() {
  if (!record_ || !items_) return;
  std::lock_guard<std::mutex> keeping(keepMutex_);
  KeepLocked();
}

void DownloadKeeper::FileDone() {
  if (!record_) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (current_) finished_.push_back(current_);
    keepWanted_ = true;
  }
  changed_.notify_all();
}

void DownloadKeeper::End(bool keep) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (hashThread_.joinable()) hashThread_.join();
  if (keepThread_.joinable()) keepThread_.join();
  if (keep && items_) KeepNow();
  std::lock_guard<std::mutex> guard(mutex_);
  current_.reset();
}

void DownloadKeeper::RunHash() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    std::shared_ptr<Tracked> file = current_;
    lock.unlock();
    if (file && file->hash && !file->done) HashAvailable(*file);
    lock.lock();
    if (file && file->hash && file->wanted && !file->done &&
        (file->failed || file->hashed >= file->item->GetDownloaded())) {
      file->digest = file->sha.HexDigest();
      file->done = true;
      changed_.notify_all();
      continue;
    }
    // Bytes arrive in blocks of up to half a mebibyte: a short nap keeps the reader close
    // behind the writer without a signal per block.
    const bool behind = file && file->hash && !file->done && !file->failed &&
                        file->hashed < file->item->GetDownloaded();
    if (!behind) changed_.wait_for(lock, std::chrono::milliseconds(10));
  }
}

// Apart from the hashing, so that a sync that waits for the disk never holds up the digest.
void DownloadKeeper::RunKeep() {
  static constexpr uint64_t kWritebackStep = uint64_t(8) << 20;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    std::shared_ptr<Tracked> file = current_;
    lock.unlock();
    // The disk starts writing each few mebibytes as they come, so that a keep's sync finds
    // little left to wait for instead of seconds of data.
    if (file && file->fd >= 0) {
      const uint64_t written = file->item->GetDownloaded();
      if (written >= file->writebackFrom + kWritebackStep) {
        record_->Storage().StartWriteback(file->fd, file->writebackFrom,
                                          written - file->writebackFrom);
        file->writebackFrom = written;
      }
    }
    KeepIfDue();
    lock.lock();
    if (!keepWanted_) changed_.wait_for(lock, std::chrono::milliseconds(10));
  }
}

void DownloadKeeper::HashAvailable(Tracked& file) {
  static constexpr size_t kBlock = size_t(1) << 20;
  std::vector<char>& buffer = readBuffer_;
  buffer.resize(kBlock);
  for (int rounds = 0; rounds < 64 && !file.failed; ++rounds) {
    const uint64_t available = file.item->GetDownloaded();
    if (file.hashed >= available) return;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, available - file.hashed));
    const long long got = file.fd < 0 ? -1 : ReadAt(file.fd, buffer.data(), want, file.hashed);
    // The file is shorter than its count: whatever it holds is not the file the count says.
    if (got <= 0) {
      file.failed = true;
      return;
    }
    file.sha.Update(buffer.data(), static_cast<size_t>(got));
    file.hashed += static_cast<uint64_t>(got);
  }
}

void DownloadKeeper::KeepIfDue() {
  if (!record_ || !items_) return;
  bool wanted = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    wanted = keepWanted_;
  }
  std::lock_guard<std::mutex> keeping(keepMutex_);
  if (!wanted) {
    if (std::chrono::steady_clock::now() - lastKeep_ < interval_) return;
    uint64_t total = 0;
    for (const auto& item : *items_) total += item->GetDownloaded();
    if (total == keptTotal_) return;  // nothing arrived: the record on disk is still true
  }
  KeepLocked();
}

void DownloadKeeper::KeepLocked() {
  // The counts first: every byte they count is then in a file that ended since the last keep
  // or in the current one, and both are synced below.
  const std::vector<FileCount> counts = RecordKeeper::CountsOf(*items_);
  std::vector<std::shared_ptr<Tracked>> files;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    files.swap(finished_);
    if (current_) files.push_back(current_);
    keepWanted_ = false;
  }
  std::vector<int> fds;
  for (const auto& file : files) {
    if (file->fd >= 0) fds.push_back(file->fd);
  }
  record_->Keep(counts, fds);
  keptTotal_ = TotalOf(counts);
  lastKeep_ = std::chrono::steady_clock::now();
}

}  // namespace lf
