// What both benchmark commands share: a window stand-in that records a worker's events and
// waits for its end notice, and the process's time and memory figures.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include <wx/event.h>

#include "download/Status.h"

class EndWatcher : public wxEvtHandler {
 public:
  EndWatcher(int completedId, int stoppedId) : completedId_(completedId), stoppedId_(stoppedId) {}

  // Called on the worker thread; the event is consumed here, never queued.
  void QueueEvent(wxEvent* event) override;

  // Waits for the end notice; true when it was the completion.
  bool WaitForEnd();
  // Waits for a notice with `id` or the end notice; true when the former came.
  bool WaitForNotice(int id);
  Status Last();
  long Events();

 private:
  const int completedId_;
  const int stoppedId_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  bool completed_ = false;
  Status last_;
  long events_ = 0;
  std::set<int> seen_;
};

double Seconds(std::chrono::steady_clock::duration duration);
double CpuSeconds();
long MaxResidentKiB();
