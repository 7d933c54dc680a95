// The frame shared by the workers (download, extraction): a detached wxThread with four
// hooks, the Threader through which the window drives it under one shared recursive lock,
// the exceptions that end a body early, the interval gate, and posting a Status to the window.
//
// Ownership: the window creates a worker with `new`, stores it in its slot and starts it with
// Threader::Start. A worker that has run is destroyed when its body has ended (wx deletes a
// detached thread as the worker's last act); one that never ran is deleted by the window. The
// slot and the lock belong to the window and must outlive every worker that names them.
//
// Threads: Threader and the hooks run on the window thread with the lock held. A worker takes
// the lock only once its body has ended: from then until its destruction is complete it holds
// it, so a Threader call either finishes before the worker is torn down or finds the slot
// empty. Never call a Threader operation on the worker itself, nor while holding the lock
// around a Stop (Stop must release it for the worker to finish).
//
// Pausing takes effect at the worker's check points, that is its calls of TestDestroy. Pause
// records the request and returns at once, never waiting for the worker (the window must stay
// live whatever the network does): the worker parks at its next check point, and OnPaused is
// where a worker ends a blocking call early and keeps its later posts quiet. The frame parks the
// worker itself rather than through wxThread::Pause: wx reads its paused state outside any lock
// the frame could share, so a pause right after a resume could park the worker after its last
// counted check point and wait for ever. A worker must therefore call TestDestroy often (each
// turn of its wait loop, each block it writes), and must not hold anything the window thread
// needs while it does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <wx/stopwatch.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "download/Status.h"

class wxEvtHandler;

// A stop was requested; the body ends quietly.
class stop_error {};
// The download cannot go on; the body reports an error and ends.
class unexpected_error {};

class Thread : public wxThread {
 public:
  // `slot` is where the window keeps this worker, `lock` the window's worker lock. The base
  // destructor empties the slot under the lock, so a subclass need not; a subclass that has
  // its own clean-up to finish before Stop returns simply does it in its destructor.
  Thread(Thread** slot, wxCriticalSection* lock);
  ~Thread() override;

  bool IsCreated() const { return created_; }
  void MarkCreated() { created_ = true; }

  virtual bool OnStarted() { return true; }
  virtual bool OnPaused() { return true; }
  virtual bool OnResumed() { return true; }
  virtual bool OnStopping() { return true; }

  // The worker's check point: parks here while paused; true once a stop has been requested.
  bool TestDestroy() override;
  // From a pause until the next resume (the worker may not have parked yet).
  bool IsPauseRequested();
  // Started and its body not yet ended. The toolkit's own state says "alive" until after the
  // end hook on some systems, where that hook waits for the window's lock.
  bool IsWorking();

  // Waits until every worker whose body has ended has also left its system thread (wx runs its
  // own exit code after the destructor and frees its per-thread values after that); false when
  // `limit` passed first. A process that tears
  // the toolkit down normally calls this first; the program itself ends without tearing down.
  static bool WaitForExitedThreads(std::chrono::milliseconds limit);

 protected:
  Thread** Slot() const { return slot_; }
  wxCriticalSection* Lock() const { return lock_; }

  // A flag of a subclass that the window thread sets once for its worker to wait on (guarded
  // by the frame: touch it only through these two). SetFlag sets it and wakes the worker.
  void SetFlag(bool& flag);
  // Worker: waits until `flag` is set or a stop is requested, without parking for a pause (the
  // worker parks at its next check point); true for the stop.
  bool WaitUntilSetOrStopped(const bool& flag);

 private:
  friend class Threader;

  // Runs on the worker after its body: marks the end and takes the lock for the teardown.
  void OnExit() final;

  // Threader's side of the pause and stop hand-shakes; all with the lock held.
  // False when the body has already ended.
  bool RequestPause();
  void ReleasePause();
  void RequestStop();
  void WaitUntilEnded();
  bool HasRun() const { return ran_; }
  void MarkRan() { ran_ = true; }
  // With `guard` held on mutex_: waits until `isSet()` holds or a stop is requested; true for
  // the stop.
  template <typename Predicate>
  bool WaitUntilOrStopped(std::unique_lock<std::mutex>& guard, Predicate isSet);

  Thread** slot_;
  wxCriticalSection* lock_;
  bool created_ = false;
  bool ran_ = false;             // Run succeeded once; window thread only
  bool holdsLockToEnd_ = false;  // worker thread only, from OnExit on

  std::mutex mutex_;
  std::condition_variable changed_;
  bool parked_ = false;          // guarded by mutex_: the worker waits in a check point
  bool ended_ = false;           // guarded by mutex_
  bool stopRequested_ = false;   // guarded by mutex_
  bool pauseRequested_ = false;  // guarded by mutex_
};

// Made on the stack for one call; each operation holds the lock from its first to its last
// step (Stop releases it while it waits for the slot to empty) and logs every failure.
class Threader {
 public:
  Threader(Thread** slot, wxCriticalSection* lock) : slot_(slot), lock_(lock) {}
  virtual ~Threader() = default;

  // Creates and runs a new worker; true for one already alive. Result of OnStarted.
  bool Start();
  // Records a pause of a running worker without waiting for it to park; true for one already
  // paused.
  bool Pause();
  bool Resume();
  // Requests the stop (resuming a paused worker first), waits until the body has ended and
  // the worker has emptied its slot, and returns the result of OnStopping. False for an empty
  // slot or a worker that is not alive; then nothing is waited for.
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

// Queues a thread event (wxEVT_THREAD) with `id` and a copy of `status` as its payload to
// `window`; never waits. The handler reads it with event.GetPayload<Status>().
void PostStatus(wxEvtHandler* window, int id, const Status& status);
