// Writes extracted files block by block and keeps each file's CRC-32. A large file's blocks go
// to a second thread, which checksums them and copies them into the file system while the
// caller already inflates or reads the next ones: extraction then keeps two cores busy instead
// of one. Small files are written by the caller itself (a hand-over per file would cost more
// than it saves).
//
// Threads: one thread (the extraction worker) calls every method. The writing thread starts
// with the first threaded file and ends with the object; it touches only the blocks handed to
// it, the open file and the sums read back through End, Written and Crc.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace lf {

class BlockWriter {
 public:
  static constexpr size_t kBlockSize = 64 << 10;

  BlockWriter();
  ~BlockWriter();  // ends the open file (see End) and the writing thread
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Starts a file that will take `size` bytes: `fd` is owned from here and closed by End.
  void Begin(int fd, uint64_t size);
  // The block to fill next, kBlockSize bytes; waits while every block is still queued.
  char* Block();
  // Hands over the first `size` bytes of the block from Block(). False once a write failed:
  // nothing more reaches the file.
  bool Put(size_t size);
  // Waits until every block handed over is written, then closes the file. False when a write
  // or the close failed.
  bool End();

  // Bytes of the current file written so far.
  uint64_t Written() const { return written_.load(std::memory_order_relaxed); }
  // The errno of the write or close that failed; read after End.
  int Error() const { return error_.load(std::memory_order_relaxed); }
  // The CRC-32 of what was written to the last file; read after End.
  uint32_t Crc() const { return crc_; }

 private:
  // Blocks in the ring, and how many the sleeping side lets pile up (or free) before it is
  // woken: a wake-up per block cost as much as the second core saved.
  static constexpr size_t kDepth = 16;
  static constexpr size_t kBatch = 4;

  void Run();
  void Write(const char* data, size_t size);
  // The system's side: all of `data` into `fd`, and its close; false with errno set.
  static bool WriteAll(int fd, const char* data, size_t size);
  static bool Close(int fd);

  std::unique_ptr<char[]> blocks_;
  size_t sizes_[kDepth] = {};
  std::mutex mutex_;
  std::condition_variable queued_;  // a block was handed over, or the thread is to end
  std::condition_variable freed_;   // a block was written
  size_t head_ = 0;                 // the next block to write
  size_t count_ = 0;                // blocks handed over and not yet written
  bool quit_ = false;
  bool writerSleeps_ = false;
  bool callerSleeps_ = false;
  std::thread thread_;

  int fd_ = -1;
  bool threaded_ = false;
  std::atomic<bool> failed_{false};
  std::atomic<int> error_{0};
  std::atomic<uint64_t> written_{0};
  uint32_t crc_ = 0;
};

}  // namespace lf
