#include "download/Thread.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/utils.h>

#include "download/ThreadMessages.h"
#include "gear/log/Logger.h"
#include "platform/system_thread.h"

using lf::CurrentSystemThread;
using lf::SystemThreadGone;

namespace {

// Workers that have ended their body, by system thread id, until the system thread is gone. A
// thread-local destructor is not late enough to tell: wx frees its own per-thread values in
// thread-key destructors, which run after those.
std::mutex exitingMutex;
std::vector<uint64_t> exitingThreads;

void ForgetGoneThreads() {
  exitingThreads.erase(
      std::remove_if(exitingThreads.begin(), exitingThreads.end(), SystemThreadGone),
      exitingThreads.end());
}

}  // namespace

bool Thread::WaitForExitedThreads(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(exitingMutex);
      ForgetGoneThreads();
      if (exitingThreads.empty()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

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

template <typename Predicate>
bool Thread::WaitUntilOrStopped(std::unique_lock<std::mutex>& guard, Predicate isSet) {
  changed_.wait(guard, [&] { return isSet() || stopRequested_; });
  return stopRequested_;
}

bool Thread::TestDestroy() {
  {
    std::unique_lock<std::mutex> guard(mutex_);
    if (pauseRequested_ && !stopRequested_) {
      parked_ = true;
      changed_.notify_all();
      WaitUntilOrStopped(guard, [&] { return !pauseRequested_; });
      parked_ = false;
    }
    if (stopRequested_) return true;
  }
  return wxThread::TestDestroy();
}

void Thread::SetFlag(bool& flag) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    flag = true;
  }
  changed_.notify_all();
}

bool Thread::WaitUntilSetOrStopped(const bool& flag) {
  std::unique_lock<std::mutex> guard(mutex_);
  return WaitUntilOrStopped(guard, [&] { return flag; });
}

// wx deletes a detached thread right after this returns. Holding the window's lock from here
// to the end of the destructor keeps a Threader call that has already read the slot from
// using a worker that is being torn down; the destructor releases it.
void Thread::OnExit() {
  {
    std::lock_guard<std::mutex> guard(exitingMutex);
    ForgetGoneThreads();
    exitingThreads.push_back(CurrentSystemThread());
  }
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

bool Thread::RequestPause() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (ended_) return false;
  // A worker still parked from an earlier pause that a resume has not yet woken stays parked.
  pauseRequested_ = true;
  return true;
}

bool Thread::IsWorking() {
  std::lock_guard<std::mutex> guard(mutex_);
  return ran_ && !ended_;
}

bool Thread::IsPauseRequested() {
  std::lock_guard<std::mutex> guard(mutex_);
  return pauseRequested_;
}

void Thread::ReleasePause() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    pauseRequested_ = false;
  }
  changed_.notify_all();
}

void Thread::RequestStop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopRequested_ = true;
  }
  changed_.notify_all();
}

void Thread::WaitUntilEnded() {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&] { return ended_; });
}

namespace {

void LogFailure(const char* text, wxThreadError code) {
  Logger::ErrorLog(thread_messages::Line(text, static_cast<int>(code)));
}

}  // namespace

bool Threader::Start() {
  wxCriticalSectionLocker hold(*lock_);
  Thread* worker = *slot_;
  if (!worker) return false;
  if (worker->IsWorking()) return true;
  if (!worker->IsCreated()) {
    const wxThreadError code = worker->Create();
    if (code != wxTHREAD_NO_ERROR) {
      LogFailure(thread_messages::kCreate, code);
      return false;
    }
    worker->MarkCreated();
  }
  // wx asserts on a second Run; a worker that has already run answers as Run would.
  const wxThreadError code = worker->HasRun() ? wxTHREAD_RUNNING : worker->Run();
  if (code != wxTHREAD_NO_ERROR) {
    LogFailure(thread_messages::kRun, code);
    return false;
  }
  worker->MarkRan();
  return worker->OnStarted();
}

bool Threader::Pause() {
  wxCriticalSectionLocker hold(*lock_);
  Thread* worker = *slot_;
  if (!worker) return false;
  if (worker->IsPauseRequested()) return true;
  if (!worker->IsWorking()) return false;
  // Recorded, not waited for: the worker parks at its next check point, and a hook ends any
  // blocking call it is in. A worker that has already ended has nothing left to pause.
  if (!worker->RequestPause()) return false;
  return worker->OnPaused();
}

bool Threader::Resume() {
  wxCriticalSectionLocker hold(*lock_);
  Thread* worker = *slot_;
  if (!worker) return false;
  if (!worker->IsPauseRequested()) return false;
  worker->ReleasePause();
  return worker->OnResumed();
}

bool Threader::Stop() {
  bool result = false;
  {
    wxCriticalSectionLocker hold(*lock_);
    Thread* worker = *slot_;
    if (!worker) return false;
    if (!worker->IsWorking()) return false;
    result = worker->OnStopping();
    // The stop flag also wakes a parked worker, whose check point then answers true. It is
    // the whole request: the toolkit's own delete waits for the thread on some systems, and
    // the ending worker needs this lock.
    worker->RequestStop();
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
