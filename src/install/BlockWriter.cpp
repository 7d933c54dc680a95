#include "install/BlockWriter.h"

#include <cerrno>
#include <system_error>

#include <zlib.h>

namespace lf {

namespace {

// Below this a file is written by the caller: four blocks are about the longest a hand-over
// to the other thread and the wait for its end take to pay off.
constexpr uint64_t kThreadedFrom = 4 * BlockWriter::kBlockSize;

}  // namespace

BlockWriter::BlockWriter() : blocks_(new char[kDepth * kBlockSize]) {}

BlockWriter::~BlockWriter() {
  End();
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  queued_.notify_one();
  thread_.join();
}

void BlockWriter::Begin(int fd, uint64_t size) {
  End();
  fd_ = fd;
  failed_ = false;
  error_ = 0;
  written_ = 0;
  crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
  threaded_ = size >= kThreadedFrom;
  if (threaded_ && !thread_.joinable()) {
    try {
      thread_ = std::thread(&BlockWriter::Run, this);
    } catch (const std::system_error&) {
      threaded_ = false;  // no thread to be had: the caller writes
    }
  }
}

char* BlockWriter::Block() {
  if (!threaded_) return blocks_.get();
  std::unique_lock<std::mutex> lock(mutex_);
  if (count_ == kDepth) {
    if (writerSleeps_) queued_.notify_one();
    callerSleeps_ = true;
    freed_.wait(lock, [this] { return count_ + kBatch <= kDepth; });
    callerSleeps_ = false;
  }
  // The writing thread moves head_ and count_ together, so this stays the block Put hands over.
  return blocks_.get() + (head_ + count_) % kDepth * kBlockSize;
}

bool BlockWriter::Put(size_t size) {
  if (!threaded_) {
    Write(blocks_.get(), size);
    return !failed_;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  sizes_[(head_ + count_) % kDepth] = size;
  ++count_;
  if (writerSleeps_ && count_ >= kBatch) queued_.notify_one();
  return !failed_;
}

bool BlockWriter::End() {
  if (fd_ < 0) return true;
  if (threaded_) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (count_ > 0) {
      if (writerSleeps_) queued_.notify_one();
      callerSleeps_ = true;
      freed_.wait(lock, [this] { return count_ == 0; });
      callerSleeps_ = false;
    }
  }
  const bool closed = Close(fd_);
  if (!closed && error_ == 0) error_ = errno;
  fd_ = -1;
  return closed && !failed_;
}

void BlockWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (count_ == 0) {
      if (callerSleeps_) freed_.notify_one();
      writerSleeps_ = true;
      queued_.wait(lock, [this] { return count_ > 0 || quit_; });
      writerSleeps_ = false;
      if (count_ == 0) return;
    }
    const size_t index = head_;
    const size_t size = sizes_[index];
    lock.unlock();
    Write(blocks_.get() + index * kBlockSize, size);
    lock.lock();
    head_ = (head_ + 1) % kDepth;
    --count_;
    if (callerSleeps_ && count_ + kBatch <= kDepth) freed_.notify_one();
  }
}

void BlockWriter::Write(const char* data, size_t size) {
  if (failed_) return;
  crc_ = static_cast<uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(data), size));
  if (!WriteAll(fd_, data, size)) {
    error_ = errno;
    failed_ = true;
    return;
  }
  written_.fetch_add(size, std::memory_order_relaxed);
}

}  // namespace lf
