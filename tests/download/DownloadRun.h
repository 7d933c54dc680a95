// Runs the real DownloadThread on the real frame for tests: an event handler that records every
// posted status, the window's slot and lock, and waits for the end with a deadline.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <wx/event.h>

#include "WaitFor.h"
#include "download/DownloadItem.h"
#include "download/DownloadKeeper.h"
#include "download/DownloadThread.h"
#include "download/Thread.h"

struct PostedStatus {
  int id;
  Status status;
};

// Records the thread's events instead of queueing them: no event loop is needed.
class EventRecorder : public wxEvtHandler {
 public:
  void QueueEvent(wxEvent* event) override {
    auto* threadEvent = dynamic_cast<wxThreadEvent*>(event);
    if (threadEvent) {
      std::lock_guard<std::mutex> guard(mutex_);
      events_.push_back({event->GetId(), threadEvent->GetPayload<Status>()});
    }
    delete event;
  }

  std::vector<PostedStatus> Events() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
  }

  // The codes in order; progress only when asked for.
  std::vector<int> Codes(bool withProgress = false) const {
    std::vector<int> codes;
    for (const PostedStatus& posted : Events())
      if (withProgress || posted.status.code != STATUS_PROGRESS)
        codes.push_back(posted.status.code);
    return codes;
  }

  bool Ended() const {
    for (const PostedStatus& posted : Events())
      if (posted.id == ID_DOWNLOAD_STOPPED || posted.id == ID_DOWNLOAD_COMPLETED) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<PostedStatus> events_;
};

class DownloadRun {
 public:
  ~DownloadRun() {
    if (SlotFilled()) Threader(&slot_, &lock_).Stop();
    test_support::WaitFor([&] { return !SlotFilled(); });
  }

  DownloadItems& Items() { return items_; }
  DownloadItem& Item(size_t index) { return *items_.at(index); }
  void Add(const std::string& url, const std::string& path, uint64_t size, uint64_t downloaded,
           bool sizeKnown = true) {
    items_.push_back(std::make_unique<DownloadItem>("group", "id", wxString::FromUTF8(path.c_str()),
                                                    wxString::FromUTF8(url.c_str()), size,
                                                    downloaded, sizeKnown));
  }

  // Applied to the thread made by the next Start.
  void SetStallLimit(std::chrono::milliseconds limit) { stallLimit_ = limit; }
  void SetKeeper(std::unique_ptr<lf::DownloadKeeper> keeper) { keeper_ = std::move(keeper); }

  bool Start(const std::string& probeUrl) {
    {
      wxCriticalSectionLocker hold(lock_);
      auto* thread = new DownloadThread(&items_, &recorder_, &slot_, &lock_,
                                        wxString::FromUTF8(probeUrl.c_str()));
      thread->SetStallLimit(stallLimit_);
      if (keeper_) thread->SetKeeper(std::move(keeper_));
      slot_ = thread;
    }
    return Threader(&slot_, &lock_).Start();
  }
  bool Pause() { return Threader(&slot_, &lock_).Pause(); }
  bool Resume() { return Threader(&slot_, &lock_).Resume(); }
  bool Stop() { return Threader(&slot_, &lock_).Stop(); }

  // Waits for the end notice and for the worker to be gone.
  bool WaitForEnd(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return test_support::WaitFor([&] { return recorder_.Ended(); }, timeout) &&
           test_support::WaitFor([&] { return !SlotFilled(); }, timeout);
  }

  const EventRecorder& Recorder() const { return recorder_; }

 private:
  bool SlotFilled() {
    wxCriticalSectionLocker hold(lock_);
    return slot_ != nullptr;
  }

  DownloadItems items_;
  std::chrono::milliseconds stallLimit_ = DownloadThread::kStallLimit;
  std::unique_ptr<lf::DownloadKeeper> keeper_;
  EventRecorder recorder_;
  wxCriticalSection lock_;
  Thread* slot_ = nullptr;
};

// Bytes that show a shifted or repeated block: every position holds a different pattern.
inline std::string PatternBody(size_t size) {
  std::string body(size, '\0');
  uint32_t state = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    body[i] = static_cast<char>(state & 0xff);
  }
  return body;
}
