// The worker frame with real wx threads: Threader's answers in every worker state, the
// teardown racing a stop, pausing at check points, the interval gate and posted statuses.
#include "download/Thread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/utils.h>

#include "WaitFor.h"
#include "download/ThreadMessages.h"

using test_support::WaitFor;

namespace {

// What a test worker did; outlives the worker, which may destroy itself at any time.
struct Probe {
  std::atomic<bool> finish{false};  // the body returns by itself at its next turn
  std::atomic<int> spin{-1};        // >= 0: the body returns after this many turns
  std::atomic<bool> hold{false};    // the body stays between two check points while set
  std::atomic<int> entered{0};
  std::atomic<int> turns{0};
  std::atomic<bool> sawStop{false};
  std::atomic<int> destroyed{0};
  std::atomic<int> started{0}, paused{0}, resumed{0}, stopping{0};
  bool startedResult = true, pausedResult = true, resumedResult = true, stoppingResult = true;
  // OnStopping lets the body end by itself and then watches for the worker's teardown.
  bool endDuringStopping = false;
  std::atomic<bool> destroyedDuringStopping{false};
  wxEvtHandler* window = nullptr;  // when set, each turn posts a progress status
};

class TestWorker : public Thread {
 public:
  TestWorker(Thread** slot, wxCriticalSection* lock, Probe* probe)
      : Thread(slot, lock), probe_(probe) {}
  ~TestWorker() override { ++probe_->destroyed; }

  bool OnStarted() override {
    ++probe_->started;
    return probe_->startedResult;
  }
  bool OnPaused() override {
    ++probe_->paused;
    return probe_->pausedResult;
  }
  bool OnResumed() override {
    ++probe_->resumed;
    return probe_->resumedResult;
  }
  bool OnStopping() override {
    ++probe_->stopping;
    if (probe_->endDuringStopping) {
      probe_->finish = true;
      EXPECT_TRUE(WaitFor([&] { return !IsWorking(); }));
      // Stop still uses this worker after the hook: it must not be torn down meanwhile.
      if (WaitFor([&] { return probe_->destroyed > 0; }, std::chrono::milliseconds(100)))
        probe_->destroyedDuringStopping = true;
    }
    return probe_->stoppingResult;
  }

 protected:
  ExitCode Entry() override {
    ++probe_->entered;
    try {
      for (int turn = 0;; ++turn) {
        if (probe_->finish || (probe_->spin >= 0 && turn >= probe_->spin)) break;
        if (TestDestroy()) throw stop_error();
        ++probe_->turns;
        if (probe_->window) {
          Status status;
          status.code = STATUS_PROGRESS;
          status.totalDownloaded = static_cast<uint64_t>(turn);
          PostStatus(probe_->window, kProgressId, status);
        }
        while (probe_->hold) wxMilliSleep(1);
        if (probe_->spin < 0) wxMilliSleep(1);
      }
    } catch (const stop_error&) {
      probe_->sawStop = true;
    }
    return nullptr;
  }

 public:
  static constexpr int kProgressId = 7001;

 private:
  Probe* probe_;
};

// Collects the thread events queued to it; the test dispatches them on its own thread, as the
// window's event loop would.
class Collector : public wxEvtHandler {
 public:
  Collector() { Bind(wxEVT_THREAD, &Collector::OnThread, this); }

  // Handles everything queued so far and returns how many events that was.
  size_t Drain() {
    const size_t before = received.size();
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    return received.size() - before;
  }

  std::vector<std::pair<int, Status>> received;

 private:
  void OnThread(wxThreadEvent& event) {
    received.emplace_back(event.GetId(), event.GetPayload<Status>());
  }
};

class ThreaderTest : public testing::Test {
 protected:
  void TearDown() override {
    // Never leave a worker behind that still points at this fixture's slot and lock.
    if (slot_) {
      probe_.finish = true;
      Threader(&slot_, &lock_).Resume();
      EXPECT_TRUE(WaitFor([&] { return SlotEmpty(); }));
    }
  }

  TestWorker* NewWorker() {
    auto* worker = new TestWorker(&slot_, &lock_, &probe_);
    slot_ = worker;
    return worker;
  }

  bool SlotEmpty() {
    wxCriticalSectionLocker hold(lock_);
    return slot_ == nullptr;
  }

  Threader threader() { return Threader(&slot_, &lock_); }

  Thread* slot_ = nullptr;
  wxCriticalSection lock_;
  Probe probe_;
};

TEST_F(ThreaderTest, EveryOperationOnAnEmptySlotIsFalse) {
  EXPECT_FALSE(threader().Start());
  EXPECT_FALSE(threader().Pause());
  EXPECT_FALSE(threader().Resume());
  EXPECT_FALSE(threader().Stop());
}

TEST_F(ThreaderTest, NewWorkerCannotBePausedResumedOrStoppedAndIsDeletedByItsOwner) {
  TestWorker* worker = NewWorker();
  EXPECT_FALSE(threader().Pause());
  EXPECT_FALSE(threader().Resume());
  EXPECT_FALSE(threader().Stop());
  EXPECT_FALSE(worker->IsCreated());
  EXPECT_EQ(0, probe_.paused + probe_.resumed + probe_.stopping);
  delete worker;
  EXPECT_EQ(nullptr, slot_);
  EXPECT_EQ(1, probe_.destroyed);
}

TEST_F(ThreaderTest, StartRunsOnceAndAnswersTrueForARunningWorker) {
  TestWorker* worker = NewWorker();
  ASSERT_TRUE(threader().Start());
  EXPECT_TRUE(worker->IsCreated());
  ASSERT_TRUE(WaitFor([&] { return probe_.turns > 0; }));
  EXPECT_TRUE(threader().Start());
  EXPECT_EQ(1, probe_.entered);
  EXPECT_EQ(1, probe_.started);
  EXPECT_TRUE(threader().Stop());
}

// A pause that follows a resume at once used to park the worker unseen and wait for ever.
TEST_F(ThreaderTest, PauseRightAfterResumeAlwaysReturns) {
  NewWorker();
  ASSERT_TRUE(threader().Start());
  for (int i = 0; i < 2000; ++i) {
    ASSERT_TRUE(threader().Pause());
    ASSERT_TRUE(threader().Resume());
  }
  EXPECT_TRUE(threader().Stop());
}

TEST_F(ThreaderTest, PauseAndResumeAnswerByState) {
  NewWorker();
  ASSERT_TRUE(threader().Start());
  EXPECT_FALSE(threader().Resume());  // running
  EXPECT_EQ(0, probe_.resumed);
  EXPECT_TRUE(threader().Pause());
  EXPECT_TRUE(threader().Pause());  // already paused: no second hook
  EXPECT_EQ(1, probe_.paused);
  EXPECT_TRUE(threader().Start());  // paused is alive
  EXPECT_EQ(1, probe_.started);
  EXPECT_TRUE(threader().Resume());
  EXPECT_EQ(1, probe_.resumed);
  const int turns = probe_.turns;
  EXPECT_TRUE(WaitFor([&] { return probe_.turns > turns; }));
  EXPECT_TRUE(threader().Stop());
}

// The hooks' answers become the operations' answers, while the operation itself takes effect.
TEST_F(ThreaderTest, HookResultIsTheOperationResult) {
  probe_.startedResult = probe_.pausedResult = probe_.resumedResult = false;
  probe_.stoppingResult = false;
  TestWorker* worker = NewWorker();
  EXPECT_FALSE(threader().Start());
  EXPECT_TRUE(WaitFor([&] { return probe_.turns > 0; }));
  EXPECT_FALSE(threader().Pause());
  {
    wxCriticalSectionLocker hold(lock_);
    EXPECT_TRUE(worker->IsPauseRequested());
  }
  EXPECT_FALSE(threader().Resume());
  {
    wxCriticalSectionLocker hold(lock_);
    EXPECT_TRUE(worker->IsWorking());
  }
  EXPECT_FALSE(threader().Stop());
  EXPECT_EQ(nullptr, slot_);
  EXPECT_TRUE(probe_.sawStop);
  EXPECT_EQ(1, probe_.destroyed);
}

TEST_F(ThreaderTest, StopOfARunningWorkerEndsItsBodyAndReturnsAfterTheSlotIsEmpty) {
  NewWorker();
  ASSERT_TRUE(threader().Start());
  ASSERT_TRUE(WaitFor([&] { return probe_.turns > 0; }));
  EXPECT_TRUE(threader().Stop());
  EXPECT_EQ(nullptr, slot_);
  EXPECT_EQ(1, probe_.destroyed);
  EXPECT_TRUE(probe_.sawStop);
  EXPECT_EQ(1, probe_.stopping);
}

TEST_F(ThreaderTest, StopOfAPausedWorkerResumesItSoItEnds) {
  for (const bool stoppingResult : {true, false}) {
    SCOPED_TRACE(stoppingResult);
    probe_.stoppingResult = stoppingResult;
    probe_.sawStop = false;
    probe_.destroyed = 0;
    NewWorker();
    ASSERT_TRUE(threader().Start());
    ASSERT_TRUE(threader().Pause());
    const int turns = probe_.turns;
    EXPECT_EQ(stoppingResult, threader().Stop());
    EXPECT_EQ(nullptr, slot_);
    EXPECT_EQ(1, probe_.destroyed);
    EXPECT_TRUE(probe_.sawStop);
    EXPECT_EQ(turns, probe_.turns) << "the stopped worker did work after its pause";
  }
}

TEST_F(ThreaderTest, WorkerThatEndedByItselfEmptiesItsSlotAndCannotBeStopped) {
  NewWorker();
  probe_.spin = 3;
  ASSERT_TRUE(threader().Start());
  ASSERT_TRUE(WaitFor([&] { return SlotEmpty(); }));
  EXPECT_EQ(1, probe_.destroyed);
  EXPECT_FALSE(threader().Stop());
  EXPECT_FALSE(probe_.sawStop);
}

// While the window holds the lock, an ended worker stays in its slot, intact: every operation
// finds it not alive; Start cannot run it a second time.
TEST_F(ThreaderTest, EndedWorkerStillInItsSlotAnswersFalse) {
  TestWorker* worker = NewWorker();
  probe_.spin = 3;
  {
    wxCriticalSectionLocker hold(lock_);
    ASSERT_TRUE(threader().Start());
    ASSERT_TRUE(WaitFor([&] { return !worker->IsWorking(); }));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(threader().Start());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        std::string::npos,
        log.find(thread_messages::Line(thread_messages::kRun, wxTHREAD_RUNNING).ToStdString()))
        << log;
    EXPECT_FALSE(threader().Pause());
    EXPECT_FALSE(threader().Resume());
    EXPECT_FALSE(threader().Stop());
    EXPECT_EQ(worker, slot_);
    EXPECT_EQ(0, probe_.destroyed);
  }
  ASSERT_TRUE(WaitFor([&] { return SlotEmpty(); }));
  EXPECT_EQ(1, probe_.entered);
  EXPECT_EQ(1, probe_.started);
  EXPECT_EQ(0, probe_.paused + probe_.resumed + probe_.stopping);
}

// A body that ends by itself just as Stop begins: Stop may see it alive or ended, but never
// uses it after its teardown (ASan would report it) and never waits for ever.
TEST_F(ThreaderTest, BodyEndingAsStopBeginsIsNeverUsedAfterItsTeardown) {
  constexpr int kRounds = 300;
  // The worker's own hook answers false; true would mean that a hook of a worker already
  // half torn down (the base one) ran.
  probe_.stoppingResult = false;
  for (int round = 0; round < kRounds; ++round) {
    probe_.spin = round % 40;
    NewWorker();
    ASSERT_TRUE(threader().Start());
    EXPECT_FALSE(threader().Stop()) << "round " << round;
    ASSERT_TRUE(WaitFor([&] { return SlotEmpty(); })) << "round " << round;
    ASSERT_EQ(round + 1, probe_.destroyed);
  }
  RecordProperty("stopped_alive", probe_.stopping.load());
}

// The same race made certain: the body ends while Stop is inside OnStopping.
TEST_F(ThreaderTest, BodyEndingInsideOnStoppingWaitsForStopToFinish) {
  probe_.endDuringStopping = true;
  NewWorker();
  ASSERT_TRUE(threader().Start());
  ASSERT_TRUE(WaitFor([&] { return probe_.turns > 0; }));
  EXPECT_TRUE(threader().Stop());
  EXPECT_FALSE(probe_.destroyedDuringStopping);
  EXPECT_EQ(nullptr, slot_);
  EXPECT_EQ(1, probe_.destroyed);
  EXPECT_FALSE(probe_.sawStop);
}

// The window asks for a pause while its worker is busy between two check points (inside a
// blocking call): the answer comes at once, and the worker parks when it reaches the next one.
TEST_F(ThreaderTest, PauseDoesNotWaitForTheNextCheckPoint) {
  probe_.hold = true;
  NewWorker();
  ASSERT_TRUE(threader().Start());
  ASSERT_TRUE(WaitFor([&] { return probe_.turns > 0; }));
  auto paused = std::async(std::launch::async, [&] { return threader().Pause(); });
  const bool answered = paused.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  const int turns = probe_.turns;
  probe_.hold = false;
  EXPECT_TRUE(answered);
  EXPECT_TRUE(paused.get());
  EXPECT_EQ(1, probe_.paused);
  EXPECT_FALSE(WaitFor([&] { return probe_.turns > turns; }, std::chrono::milliseconds(200)));
  ASSERT_TRUE(threader().Resume());
  EXPECT_TRUE(WaitFor([&] { return probe_.turns > turns; }));
  EXPECT_TRUE(threader().Stop());
}

TEST_F(ThreaderTest, PausedWorkerPostsNothingUntilResumed) {
  Collector window;
  probe_.window = &window;
  NewWorker();
  ASSERT_TRUE(threader().Start());
  ASSERT_TRUE(WaitFor([&] { return window.Drain(), window.received.size() > 3; }));
  ASSERT_TRUE(threader().Pause());
  // Pause does not wait: the worker parks at its next check point, about a millisecond on.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const int turns = probe_.turns;
  window.Drain();
  const size_t posted = window.received.size();
  // A worker that went on would turn (and post) about once a millisecond.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  window.Drain();
  EXPECT_EQ(posted, window.received.size());
  EXPECT_EQ(turns, probe_.turns);
  ASSERT_TRUE(threader().Resume());
  EXPECT_TRUE(WaitFor([&] { return window.Drain(), window.received.size() > posted; }));
  EXPECT_TRUE(threader().Stop());
  window.Drain();
  for (size_t i = 1; i < window.received.size(); ++i) {
    EXPECT_EQ(TestWorker::kProgressId, window.received[i].first);
    EXPECT_EQ(window.received[i - 1].second.totalDownloaded + 1,
              window.received[i].second.totalDownloaded);
  }
}

TEST(PostStatusTest, QueuesACopyThatLaterChangesDoNotReach) {
  Collector window;
  Status status;
  status.code = STATUS_FILE_DONE;
  status.totalSize = 5000;
  status.totalDownloaded = 4000;
  status.speed = 250;
  status.fileSize = 3000;
  status.fileDownloaded = 2000;
  status.url = wxString::FromUTF8("http://127.0.0.1/\xed\x8c\x8c\xec\x9d\xbc.zip");
  status.group = "base";
  status.message = status.url;
  PostStatus(&window, 4242, status);
  PostStatus(&window, 4243, Status());
  status.totalDownloaded = 1;
  status.url = "changed";
  status.message.clear();
  EXPECT_TRUE(window.received.empty()) << "posting must not dispatch";
  ASSERT_EQ(2u, window.Drain());
  const auto& [id, got] = window.received[0];
  EXPECT_EQ(4242, id);
  EXPECT_EQ(STATUS_FILE_DONE, got.code);
  EXPECT_EQ(5000u, got.totalSize);
  EXPECT_EQ(4000u, got.totalDownloaded);
  EXPECT_EQ(250u, got.speed);
  EXPECT_EQ(3000u, got.fileSize);
  EXPECT_EQ(2000u, got.fileDownloaded);
  EXPECT_EQ(wxString::FromUTF8("http://127.0.0.1/\xed\x8c\x8c\xec\x9d\xbc.zip"), got.url);
  EXPECT_EQ("base", got.group);
  EXPECT_EQ(got.url, got.message);
  EXPECT_EQ(4243, window.received[1].first);
  EXPECT_EQ(STATUS_NONE, window.received[1].second.code);
  EXPECT_TRUE(window.received[1].second.url.empty());
  PostStatus(nullptr, 1, status);  // no window: nothing happens
}

// Real time, so every assertion is derived from what was observed around each Check: an open
// proves at least an interval since the previous open (or construction), a closed gate proves
// less than one.
TEST(TimeCheckerTest, OpensAtMostOncePerIntervalAndNotBeforeTheFirst) {
  using Clock = std::chrono::steady_clock;
  const auto ms = [](Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  constexpr int kInterval = 200;
  constexpr int kSlackMs = 2;  // the two clocks round differently
  const auto beforeBuilt = Clock::now();
  TimeChecker gate(kInterval);
  const auto afterBuilt = Clock::now();
  auto lastOpenStart = beforeBuilt;  // latest time the gate's watch may have started
  auto lastOpenEnd = afterBuilt;     // earliest ...
  int opens = 0;
  std::vector<int> asksBetweenOpens;
  int asks = 0;
  for (int i = 0; i < 24; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto before = Clock::now();
    const bool open = gate.Check();
    const auto after = Clock::now();
    ++asks;
    if (open) {
      EXPECT_GE(ms(after - lastOpenStart), kInterval - kSlackMs) << "ask " << i;
      lastOpenStart = before;
      lastOpenEnd = after;
      asksBetweenOpens.push_back(asks);
      asks = 0;
      ++opens;
    } else {
      EXPECT_LT(ms(before - lastOpenEnd), kInterval + kSlackMs) << "ask " << i;
    }
  }
  EXPECT_GE(opens, 1);
  // On an idle machine this is 4, 4, 4, ...: never fewer than one ask per open.
  for (int n : asksBetweenOpens) EXPECT_GE(n, 1);
  RecordProperty("opens", opens);
}

TEST(TimeCheckerTest, ZeroIntervalAlwaysOpens) {
  TimeChecker gate(0);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(gate.Check());
}

}  // namespace
