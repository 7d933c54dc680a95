#include "platform/named_lock.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using lf::NamedLock;

namespace {

// Unique to this run, so that runs side by side never share a lock.
std::string UniqueName(const std::string& prefix, const char* what) {
  static const std::string run = std::to_string(std::random_device{}());
  return prefix + "lanternfly-test-" + what + "-" + run;
}

TEST(NamedLock, OneHolderAtATimeAndReleasedOnClose) {
  // The program's own form ("Global\" first) and a plain one.
  for (const std::string prefix : {"Global\\", ""}) {
    SCOPED_TRACE("prefix \"" + prefix + "\"");
    const std::string name = UniqueName(prefix, "holders");
    NamedLock first, second, third;
    ASSERT_TRUE(first.Acquire(name));
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(second.Acquire(name));
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(third.Acquire(name)) << "a refused Acquire released the holder's lock";
    EXPECT_TRUE(second.Acquire(name + "-other")) << "other names are independent";
    first.Release();
    EXPECT_FALSE(first.Held());
    EXPECT_TRUE(second.Acquire(name));
    EXPECT_FALSE(first.Acquire(name));
  }
}

TEST(NamedLock, UnusableNamesAreRefused) {
  NamedLock lock;
  EXPECT_FALSE(lock.Acquire(""));
  EXPECT_FALSE(lock.Acquire(std::string(300, 'x')));
  EXPECT_FALSE(lock.Held());
}

}  // namespace
