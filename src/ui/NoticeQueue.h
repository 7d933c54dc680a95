// The workers' notices to the download window. A worker queues a thread event here (on its own
// thread); the notice is taken out of the event at once and kept in order until the
// user-interface thread takes it, and the owner is woken to do so.
//
// Keeping the notices here rather than in the toolkit's event queue lets the window take the
// ones still waiting at any moment (before the process ends, after a question) without running
// an event loop that would dispatch everything else too.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <wx/event.h>

#include "download/Status.h"

namespace lf {

class NoticeQueue : public wxEvtHandler {
 public:
  struct Notice {
    int id;  // the thread event's id (ID_DOWNLOAD_STATUS, ...)
    Status status;
  };

  // `wake` runs on the queuing thread after each notice; it may only queue work for the
  // user-interface thread.
  explicit NoticeQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Thread events become notices; any other event goes the toolkit's way.
  void QueueEvent(wxEvent* event) override;
  void AddPendingEvent(const wxEvent& event) override { QueueEvent(event.Clone()); }

  // Every notice queued so far, oldest first; user-interface thread.
  std::deque<Notice> TakeAll();

 private:
  std::mutex mutex_;
  std::deque<Notice> queued_;
  std::function<void()> wake_;
};

}  // namespace lf
