// The download worker: fetches the items of the window's list one after another, each with one
// ranged GET from its first missing byte, appends the bytes to the item's file, and reports to
// the window with thread events carrying a Status:
//   ID_DOWNLOAD_STATUS     STATUS_START/CONTINUE (an item begins), STATUS_PROGRESS (at most
//                          every 200 ms), STATUS_PAUSED, STATUS_FILE_DONE (message: the URL),
//                          STATUS_ERROR (message "E_UNEXPECTED");
//   ID_DOWNLOAD_STOPPED    STATUS_STOPPED: the download ended early (stop or error);
//   ID_DOWNLOAD_COMPLETED  a fresh Status: every item is complete;
//   ID_DOWNLOAD_SIZED      a fresh Status: the list has been sized (SizeListFirst) and the
//                          worker waits for GoOn or a stop.
//
// With SizeListFirst the worker begins by sizing the list side by side (SizeDownloadList on its
// own thread); until GoOn it has no current item, so a pause posts nothing and is only
// recorded (the worker parks at its first check point after GoOn), and a stop cancels the size
// queries under way and ends the body without a stop notice: no download had begun.
//
// A reply is taken only when it fits what is known, judged on its headers before anything is
// written: a 206 from the byte asked for (of the known total), a 200 of the known length (its
// first bytes, already on disk, are skipped), a 200 without a length only with nothing on disk,
// or a 416 whose "bytes */N" is what the disk holds (the file is whole). Anything else fails the
// attempt and leaves the disk as it was; a text/html reply never stands in for a file whose name
// is no web page unless its length proves it. An attempt that brings no byte for the stall
// limit is given up for a new connection.
//
// With a keeper (SetKeeper), the resume record is kept on disk while the download runs and each
// file with a digest is verified when complete, before the next one starts (DownloadKeeper).
//
// Ownership: the window owns the items and the list; they must outlive the thread and keep
// their number. The counters in the items stay as they were at the end, for the resume record.
// Threads: the body, the write callback and every libcurl call run on the worker. The hooks run
// on the window thread and never wait for the worker: they leave requests that the worker
// applies before its next Perform, wake its wait with curl_multi_wakeup (the one libcurl call
// meant for another thread), cancel a probe under way, and read the items' atomic counters and
// a copy of the speed. After the pause notice no progress notice follows until the resume.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <curl/curl.h>
#include <wx/string.h>

#include "download/CURLer.h"
#include "download/DownloadItem.h"
#include "download/DownloadKeeper.h"
#include "download/RequestControl.h"
#include "download/Thread.h"

class wxEvtHandler;
class wxCriticalSection;

extern const int ID_DOWNLOAD_STATUS;
extern const int ID_DOWNLOAD_STOPPED;
extern const int ID_DOWNLOAD_COMPLETED;
extern const int ID_DOWNLOAD_SIZED;

class DownloadThread : public Thread {
 public:
  static constexpr int kProgressIntervalMs = 200;
  // Attempts in a row that bring no new byte before a file fails.
  static constexpr int kAttempts = 3;
  // A transfer that brings no byte for this long (time paused not counted) is abandoned and
  // tried again on a new connection, even while the probe says the network is up: a half-open
  // connection never ends by itself.
  static constexpr std::chrono::milliseconds kStallLimit{30000};

  // Probes the built-in game configuration location when a transfer stalls.
  DownloadThread(DownloadItems* items, wxEvtHandler* window, Thread** slot,
                 wxCriticalSection* lock);
  // Probes `probeUrl` instead (a URL, or an existing local file).
  DownloadThread(DownloadItems* items, wxEvtHandler* window, Thread** slot, wxCriticalSection* lock,
                 const wxString& probeUrl);
  // Releases the manager; the frame then empties the slot under the lock.
  ~DownloadThread() override;

  // Before Start only; for tests that cannot wait half a minute.
  void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
  // Before Start only: keeps the resume record on disk and verifies the files that have a
  // digest (DownloadKeeper). Without one, neither happens.
  void SetKeeper(std::unique_ptr<lf::DownloadKeeper> keeper);
  // Before Start only: the items' sizes are still to be learned (see above).
  void SizeListFirst();
  // Window thread, after ID_DOWNLOAD_SIZED: the sized list is to be fetched.
  void GoOn();

  bool OnPaused() override;
  bool OnResumed() override;
  bool OnStopping() override;

 protected:
  ExitCode Entry() override;

 private:
  enum class Request { None, Pause, Continue };
  // Accepted: the body is the file from firstAsked_ on, after skip_ bytes already on disk.
  // Complete: the server says the file on disk is whole (416); its body is dropped.
  enum class Response { Unchecked, Accepted, Complete, Refused };

  // The body's steps: sizing (when asked for), then each item in turn; any other exception
  // than the two that end a body is logged and becomes unexpected_error.
  void FetchList();
  // Makes `item` current, opens its file, fetches what is missing and closes it again.
  void FetchItem(DownloadItem& item);
  // The three ends of the body: every item complete, a stop, an error.
  void EndCompleted();
  void EndStopped();
  void EndFailed();

  // Fetches the rest of `item` (when `missing`) and verifies it; when its digest differs it is
  // deleted and fetched once more, a second difference throws unexpected_error. True when
  // anything was fetched.
  bool FetchVerified(DownloadItem& item, bool missing);
  // Posts that `item` begins (STATUS_START, or STATUS_CONTINUE with bytes on disk) and fetches
  // the rest of its file.
  void FetchRest(DownloadItem& item);
  // True when the file of `item` has the `expected` digest; otherwise the file is discarded and
  // the difference logged: as a warning before the fetch again, as an error after the last.
  bool DigestMatches(DownloadItem& item, const std::string& expected, bool lastFetch);
  // Up to kAttempts attempts in a row that bring nothing; throws unexpected_error after them.
  void FetchWithAttempts(DownloadItem& item);
  // Empties the file of `item` and its count (the record first, so it never counts bytes the
  // file no longer holds).
  void DiscardFile(DownloadItem& item);
  // Sizes the list, posts ID_DOWNLOAD_SIZED and waits for GoOn; throws stop_error on a stop.
  void SizeList();
  bool StopRequested();

  // One ranged request for the rest of `item`; false when it failed (logged).
  bool DownloadFile(DownloadItem& item);
  // Resets the attempt's state and adds a new ranged accessor for the rest of `item`.
  void BeginAttempt(DownloadItem& item);
  // Drives the transfer until it ends; false when it brought no byte for the stall limit.
  bool RunTransfer(DownloadItem& item);
  // Waits for network activity; 0 when there was none. A failed wait throws a runtime error.
  int WaitForActivity();
  // True (logged) once the unpaused transfer has brought no byte for the stall limit; a paused
  // one restarts the count.
  bool Stalled(const DownloadItem& item, bool paused);
  bool CheckResult(DownloadItem& item);
  bool CheckConnection();
  // Cancels the probe under way (a pause or a stop needs the worker at a check point).
  void CutProbe();
  // Opens the file of `item` for appending before its first attempt and makes its length and
  // the count agree; false when it cannot be opened (logged).
  bool OpenFile(DownloadItem& item);
  // The file of `item` as the platform's file calls take it.
  static std::string LocalPath(const DownloadItem& item);
  // Bytes of `item` are still to be fetched: its size is unknown or beyond its count.
  static bool StillMissing(const DownloadItem& item);
  void ApplyRequest();
  // TestDestroy, with the time it held the worker (paused) kept out of the stall count.
  bool CheckPoint();
  // Decides, from the status line and headers alone, what the reply is to the file: at the
  // first block of its body, or at its end when it has none. Logs a refusal.
  Response CheckResponse(DownloadItem& item);
  size_t Write(const char* data, size_t length);
  static size_t WriteCallback(char* data, size_t size, size_t count, void* self);

  void SetCurrent(DownloadItem* current);
  Status MakeStatus() const;
  void Post(int id, int code, const wxString& message = wxString());
  void CloseAll();
  // Takes the accessor of `item`, if any, out of the manager and releases it.
  void ReleaseItemAccessor(DownloadItem& item);

  std::unique_ptr<lf::DownloadKeeper> keeper_;
  std::shared_ptr<CURLer> curler_;
  std::shared_ptr<TimeChecker> gate_;
  CURLM* manager_ = nullptr;
  std::atomic<DownloadItem*> current_{nullptr};
  wxEvtHandler* window_;
  DownloadItems* items_;
  wxString probeUrl_;

  std::atomic<Request> request_{Request::None};
  // The control of the probe under way, if any (its owner is the probing worker). A pause or
  // a stop cancels it, so that the worker parks or ends within a fraction of a second; it also
  // ends once it has taken as long as the stall limit: a probe that slow says the network is
  // not up.
  std::mutex probeMutex_;
  lf::RequestControl* probeControl_ = nullptr;  // guarded by probeMutex_
  bool stopping_ = false;                       // guarded by probeMutex_
  std::chrono::milliseconds stallLimit_ = kStallLimit;
  bool sizeFirst_ = false;
  lf::RequestControl* sizingControl_ = nullptr;  // guarded by probeMutex_
  bool goOn_ = false;                    // set and read through SetFlag and WaitUntilSetOrStopped
  std::atomic<uint64_t> speed_{0};       // of the current accessor, refreshed by the worker
  std::atomic<uint64_t> othersSize_{0};  // sums over every item but the current one
  std::atomic<uint64_t> othersDownloaded_{0};
  bool sumsMade_ = false;  // worker only (and the constructor)
  // Keeps a progress post of the worker from landing after the pause notice of a hook.
  std::mutex postMutex_;
  bool paused_ = false;  // guarded by postMutex_

  // The attempt in progress (worker only).
  uint64_t firstAsked_ = 0;
  uint64_t skip_ = 0;      // body bytes already on disk (a whole file sent to a range)
  uint64_t bodySeen_ = 0;  // body bytes received, skipped ones included
  std::chrono::steady_clock::time_point lastByte_;
  Response response_ = Response::Unchecked;
  bool stopSeen_ = false;  // a check point in the write callback saw the stop request
  bool accessorPaused_ = false;
};
