#include "download/Thread.h"

#include <wx/event.h>
#include <wx/utils.h>

#include "gear/log/Logger.h"

Thread::Thread(Thread** slot, wxCriticalSection* lock)
    : wxThread(wxTHREAD_DETACHED), slot_(slot), lock_(lock) {}

Thread::~Thread() {
  if (lock_) {
    wxCriticalSectionLocker hold(*lock_);
    if (slot_ && *slot_ == this) *slot_ = nullptr;
  } else if (slot_ && *slot_ == this) {
    *slot_ = nullptr;
  }
  if (holdsLockToEnd_) lock_->Leave();
}

bool Thread::TestDestroy() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++checkPoints_;
  }
  changed_.notify_all();
  const bool cancelled = wxThread::TestDestroy();
  std::lock_guard<std::mutex> guard(mutex_);
  return cancelled || stopRequested_;
}

// wx deletes a detached thread right after this returns. Holding the window's lock from here
// to the end of the destructor keeps a Threader call that has already read the slot from
// using a worker that is being torn down; the destructor releases it.
void Thread::OnExit() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  if (lock_) {
    lock_->Enter();
    holdsLockToEnd_ = true;
  }
}

wxThreadError Thread::PauseAndWait() {
  std::unique_lock<std::mutex> guard(mutex_);
  // Pausing under mutex_ orders it against the check-point count: a check point counted
  // after this reads the paused state in wxThread::TestDestroy and parks there.
  const wxThreadError code = Pause();
  if (code != wxTHREAD_NO_ERROR) return code;
  const uint64_t before = checkPoints_;
  changed_.wait(guard, [&] { return checkPoints_ > before || ended_; });
  return ended_ ? wxTHREAD_NOT_RUNNING : wxTHREAD_NO_ERROR;
}

void Thread::RequestStop() {
  std::lock_guard<std::mutex> guard(mutex_);
  stopRequested_ = true;
}

void Thread::WaitUntilEnded() {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&] { return ended_; });
}

namespace {

void LogFailure(const char* text, wxThreadError code) {
  Logger::ErrorLog(ThreadMessages::Line(text, static_cast<int>(code)));
}

}  // namespace

bool Threader::Start() {
  wxCriticalSectionLocker hold(*lock_);
  Thread* worker = *slot_;
  if (!worker) return false;
  if (worker->IsAlive()) return true;
  if (!worker->IsCreated()) {
    const wxThreadError code = worker->Create();
    if (code != wxTHREAD_NO_ERROR) {
      LogFailure(ThreadMessages::kCreate, code);
      return false;
    }
    worker->MarkCreated();
  }
  if (!worker->IsRunning()) {
    // wx asserts on a second Run; a worker that has already run answers as Run would.
    const wxThreadError code = worker->HasRun() ? wxTHREAD_RUNNING : worker->Run();
    if (code != wxTHREAD_NO_ERROR) {
      LogFailure(ThreadMessages::kRun, code);
      return false;
    }
    worker->MarkRan();
  }
  return worker->OnStarted();
}

bool Threader::Pause() {
  wxCriticalSectionLocker hold(*lock_);
  Thread* worker = *slot_;
  if (!worker) return false;
  if (worker->IsPaused()) return true;
  if (!worker->IsRunning()) return false;
  const wxThreadError code = worker->PauseAndWait();
  // Ended before it reached a check point: nothing is paused, and a pause notice would
  // follow the worker's last one.
  if (code == wxTHREAD_NOT_RUNNING && !worker->IsAlive()) return false;
  if (code != wxTHREAD_NO_ERROR) {
    LogFailure(ThreadMessages::kPause, code);
    return false;
  }
  return worker->OnPaused();
}

bool Threader::Resume() {
  wxCriticalSectionLocker hold(*lock_);
  Thread* worker = *slot_;
  if (!worker) return false;
  if (!worker->IsPaused()) return false;
  const wxThreadError code = worker->Resume();
  if (code != wxTHREAD_NO_ERROR) {
    LogFailure(ThreadMessages::kResume, code);
    return false;
  }
  return worker->OnResumed();
}

bool Threader::Stop() {
  bool result = false;
  {
    wxCriticalSectionLocker hold(*lock_);
    Thread* worker = *slot_;
    if (!worker) return false;
    if (!worker->IsAlive()) return false;
    result = worker->OnStopping();
    // The stop flag is set before a paused worker wakes, so its check point answers true at
    // once. wx's own Delete would resume it outside the thread's state lock, which can lose
    // the wake-up.
    worker->RequestStop();
    wxThreadError code = wxTHREAD_NO_ERROR;
    if (worker->IsPaused()) code = worker->Resume();
    if (code == wxTHREAD_NO_ERROR) code = worker->Delete();
    if (code != wxTHREAD_NO_ERROR) {
      LogFailure(ThreadMessages::kStop, code);
      return false;
    }
    worker->WaitUntilEnded();
  }
  for (;;) {
    {
      wxCriticalSectionLocker hold(*lock_);
      if (!*slot_) break;
    }
    wxMilliSleep(1);
  }
  return result;
}

TimeChecker::TimeChecker(int intervalMs) : interval_(intervalMs) { watch_.Start(); }

bool TimeChecker::Check() {
  if (watch_.Time() < interval_) return false;
  watch_.Start();
  return true;
}

void PostStatus(wxEvtHandler* window, int id, const Status& status) {
  if (!window) return;
  // Deep copies of the texts: the event crosses to the window thread.
  Status copy = status;
  copy.url = status.url.Clone();
  copy.group = status.group.Clone();
  copy.message = status.message.Clone();
  auto* event = new wxThreadEvent(wxEVT_THREAD, id);
  event->SetPayload(copy);
  wxQueueEvent(window, event);
}
