/*
 * Checks that a NamedLock held by a process that is killed is released by the system. A forked
 * child takes the lock and reports the result through a pipe. The parent confirms it cannot take
 * the lock, kills the child with SIGKILL, and then takes it.
 */
#include "platform/named_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

using lf::NamedLock;

namespace {

TEST(NamedLock, HolderThatDiesReleasesTheLock) {
  // The pid in the name keeps runs side by side from sharing a lock.
  const std::string name = "lanternfly-test/crash/" + std::to_string(getpid());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    NamedLock lock;
    char ok = lock.Acquire(name) ? '1' : '0';
    (void)!write(ready[1], &ok, 1);
    pause();  // killed by the parent without any clean-up
    _exit(0);
  }
  char ok = 0;
  // The blocking read waits until the child has tried for the lock.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  NamedLock parent;
  EXPECT_FALSE(parent.Acquire(name));
  kill(child, SIGKILL);
  // Reaping the child makes sure it has fully exited before the parent tries again.
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(parent.Acquire(name));
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
