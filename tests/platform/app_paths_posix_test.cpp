/*
 * Checks that UserDataDir prefers an absolute XDG_DATA_HOME, dropping its trailing slash, and
 * otherwise falls back to .local/share below the sandbox's home folder.
 */
#include "platform/app_paths.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "TempDir.h"

using lf::UserDataDir;
using test_support::SandboxTest;

namespace {

class AppPathsTest : public SandboxTest {};

TEST_F(AppPathsTest, UserDataDirFollowsXdgThenHome) {
  EXPECT_EQ(UserDataDir(), sandbox_.File("home/.local/share"));
  setenv("XDG_DATA_HOME", "/srv/data/", 1);
  EXPECT_EQ(UserDataDir(), "/srv/data");
  // A relative XDG_DATA_HOME is ignored just as an unset one is.
  setenv("XDG_DATA_HOME", "relative/ignored", 1);
  EXPECT_EQ(UserDataDir(), sandbox_.File("home") + "/.local/share");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(UserDataDir(), sandbox_.File("home") + "/.local/share");
}

}  // namespace
