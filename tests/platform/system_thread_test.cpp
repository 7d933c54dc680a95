/*
 * Tests CurrentSystemThread and SystemThreadGone. A worker thread reports its id through one
 * promise and blocks on a second, so it is known to be alive while it is checked. After the join,
 * its id must be reported gone within WaitFor's time.
 */
#include "platform/system_thread.h"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "WaitFor.h"

using lf::CurrentSystemThread;
using lf::SystemThreadGone;
using test_support::WaitFor;

namespace {

TEST(SystemThread, AnEndedThreadIsGoneSoonAfterARunningOneIsNot) {
  std::promise<uint64_t> started;
  std::promise<void> finish;
  std::thread worker([&] {
    started.set_value(CurrentSystemThread());
    finish.get_future().wait();
  });
  const uint64_t id = started.get_future().get();
  EXPECT_NE(id, CurrentSystemThread());
  EXPECT_FALSE(SystemThreadGone(id));
  EXPECT_FALSE(SystemThreadGone(CurrentSystemThread()));
  finish.set_value();
  worker.join();
  // The ended thread may be reported gone only some time after the join, so the check is polled.
  EXPECT_TRUE(WaitFor([id] { return SystemThreadGone(id); }));
  EXPECT_FALSE(SystemThreadGone(CurrentSystemThread()));
}

}  // namespace
