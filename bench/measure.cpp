/*
 * Stands in for the window: a worker thread calls QueueEvent, which under one mutex counts the
 * event, keeps its Status payload and id, and wakes waiters, while the main thread blocks in
 * WaitForEnd or WaitForNotice. The free functions read this process's time and memory from
 * getrusage.
 */
#include "measure.h"

#include <sys/resource.h>

#include <wx/thread.h>

void EndWatcher::QueueEvent(wxEvent* event) {
  const int id = event->GetId();
  Status status;
  // An event that is not a thread event still counts, and leaves a default Status as the last one.
  if (auto* threadEvent = dynamic_cast<wxThreadEvent*>(event))
    status = threadEvent->GetPayload<Status>();
  delete event;
  std::lock_guard<std::mutex> guard(mutex_);
  ++events_;
  last_ = status;
  seen_.insert(id);
  changed_.notify_all();
  if (id == completedId_) completed_ = true;
  if (id == completedId_ || id == stoppedId_) {
    ended_ = true;
    changed_.notify_all();
  }
}

bool EndWatcher::WaitForEnd() {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [&] { return ended_; });
  return completed_;
}

bool EndWatcher::WaitForNotice(int id) {
  std::unique_lock<std::mutex> guard(mutex_);
  // An end notice also wakes this wait; the result is then false unless the awaited id came
  // earlier.
  changed_.wait(guard, [&] { return ended_ || seen_.count(id) != 0; });
  return seen_.count(id) != 0;
}

Status EndWatcher::Last() {
  std::lock_guard<std::mutex> guard(mutex_);
  return last_;
}

long EndWatcher::Events() {
  std::lock_guard<std::mutex> guard(mutex_);
  return events_;
}

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // User plus system time: 1.2 s and 0.3 s give 1.5.
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long MaxResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}
