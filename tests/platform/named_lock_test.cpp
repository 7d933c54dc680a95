#include "platform/named_lock.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/app_paths.h"
#include "TempDir.h"

using test_support::SandboxTest;
using lf::ExecutableBaseName;
using lf::NamedLock;
using lf::UserDataDir;

namespace {

std::string UniqueName(const char* what) {
  return std::string("lanternfly-test/") + what + "/" + std::to_string(getpid());
}

TEST(NamedLock, OneHolderAtATimeAndReleasedOnClose) {
  const std::string name = UniqueName("holders");
  NamedLock first, second;
  ASSERT_TRUE(first.Acquire(name));
  EXPECT_FALSE(second.Acquire(name));
  EXPECT_FALSE(second.Held());
  EXPECT_TRUE(second.Acquire(name + "-other")) << "other names are independent";
  first.Release();
  EXPECT_TRUE(second.Acquire(name));
}

TEST(NamedLock, HolderThatDiesReleasesTheLock) {
  const std::string name = UniqueName("crash");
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
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');
  NamedLock parent;
  EXPECT_FALSE(parent.Acquire(name));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(parent.Acquire(name));
  close(ready[0]);
  close(ready[1]);
}

TEST(NamedLock, UnusableNamesAreRefused) {
  NamedLock lock;
  EXPECT_FALSE(lock.Acquire(""));
  EXPECT_FALSE(lock.Acquire(std::string(200, 'x')));
}

class AppPathsTest : public SandboxTest {};

TEST_F(AppPathsTest, UserDataDirFollowsXdgThenHome) {
  EXPECT_EQ(UserDataDir(), sandbox_.File("home/.local/share"));
  setenv("XDG_DATA_HOME", "/srv/data/", 1);
  EXPECT_EQ(UserDataDir(), "/srv/data");
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(UserDataDir(), sandbox_.File("home") + "/.local/share");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(UserDataDir(), sandbox_.File("home") + "/.local/share");
}

TEST(AppPaths, ExecutableBaseNameIsTheRunningProgram) {
  EXPECT_EQ(ExecutableBaseName(), "test_platform");
}

}  // namespace
