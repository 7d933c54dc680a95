// The frame shared by the workers (download, extraction): a detached wxThread with four
// hooks, the Threader through which the window drives it under one shared recursive lock,
// the exceptions that end a body early, the interval gate, and posting a Status to the window.
//
// Threads: Threader and the hooks run on the window thread with the lock held. A worker takes
// the lock only in its destructor, to empty its slot, and never waits for the window.
#pragma once

#include <wx/stopwatch.h>
#include <wx/thread.h>

#include "download/Status.h"

class wxEvtHandler;

// A stop was requested; the body ends quietly.
class stop_error {};
// The download cannot go on; the body reports an error and ends.
class unexpected_error {};

class Thread : public wxThread {
 public:
  Thread() : wxThread(wxTHREAD_DETACHED) {}

  bool IsCreated() const { return created_; }
  void MarkCreated() { created_ = true; }

  virtual bool OnStarted() { return true; }
  virtual bool OnPaused() { return true; }
  virtual bool OnResumed() { return true; }
  virtual bool OnStopping() { return true; }

 private:
  bool created_ = false;
};

class Threader {
 public:
  Threader(Thread** slot, wxCriticalSection* lock) : slot_(slot), lock_(lock) {}
  virtual ~Threader() = default;

  bool Start();
  bool Pause();
  bool Resume();
  // Requests the stop, waits until the body has ended and the worker has emptied its slot.
  bool Stop();

 private:
  Thread** slot_;
  wxCriticalSection* lock_;
};

// Opens at most once per interval, and not before one full interval after construction.
class TimeChecker {
 public:
  explicit TimeChecker(int intervalMs);
  bool Check();

 private:
  int interval_;
  wxStopWatch watch_;
};

// Queues a thread event with `id` and a copy of `status` to `window`; never waits.
void PostStatus(wxEvtHandler* window, int id, const Status& status);
