/*
 * Turns wxEVT_THREAD events queued by workers into Notice entries in a deque guarded by mutex_,
 * then calls wake. TakeAll swaps the whole deque out under the same lock.
 */
#include "ui/NoticeQueue.h"

#include <memory>
#include <utility>

namespace lf {

void NoticeQueue::QueueEvent(wxEvent* event) {
  auto* thread = dynamic_cast<wxThreadEvent*>(event);
  if (!thread || thread->GetEventType() != wxEVT_THREAD) {
    wxEvtHandler::QueueEvent(event);
    return;
  }
  // Owned here, so the event is deleted when this call returns.
  const std::unique_ptr<wxThreadEvent> owned(thread);
  // Deep copies: the texts cross to the user-interface thread.
  Status status = owned->GetPayload<Status>();
  status.url = status.url.Clone();
  status.group = status.group.Clone();
  status.message = status.message.Clone();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back({owned->GetId(), std::move(status)});
  }
  // Called after the lock is released.
  if (wake_) wake_();
}

std::deque<NoticeQueue::Notice> NoticeQueue::TakeAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Leaves an empty deque behind.
  return std::exchange(queued_, {});
}

}  // namespace lf
