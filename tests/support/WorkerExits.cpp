// Linked into the test binaries that run workers: after the last test the process waits until
// every ended worker has left its system thread, so that tearing wx down at exit never meets a
// thread still in wx's own exit code.
#include <chrono>

#include <gtest/gtest.h>

#include "download/Thread.h"

namespace test_support {

namespace {

class WorkerExits : public testing::Environment {
 public:
  void TearDown() override {
    EXPECT_TRUE(Thread::WaitForExitedThreads(std::chrono::seconds(10)))
        << "a worker thread did not finish";
  }
};

[[maybe_unused]] testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new WorkerExits);

}  // namespace

}  // namespace test_support
