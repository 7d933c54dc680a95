/*
 * Tests that LauncherProgress sends progress updates over a private D-Bus session bus, where a
 * LauncherEntryWatcher records each update it receives. The fixture starts the bus, points
 * DBUS_SESSION_BUS_ADDRESS at it and attaches the watcher before each test, so every
 * LauncherProgress built in a test connects to that bus. The tests cover the order and clamping of
 * values, the desktop file id in the app URI, the bus going away mid-run, finding the socket
 * through XDG_RUNTIME_DIR, and writing nothing to standard error when no bus can be reached.
 */
#include "platform/launcher_progress.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <limits>

#include <gtest/gtest.h>

#include "SessionBus.h"
#include "TempDir.h"
#include "WaitFor.h"

using test_support::LauncherEntryWatcher;
using test_support::PrivateSessionBus;
using test_support::ReadFileText;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::WaitFor;
using lf::LauncherProgress;

namespace {

class LauncherProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs after all members are built, so a daemon that failed to start shows up here as an
    // empty address instead of as later timeouts.
    ASSERT_FALSE(bus_.Address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(watcher_.Ready());
  }

  PrivateSessionBus bus_;
  // Members are built in declaration order, so bus_ is already started when this reads its address
  // and when watcher_ connects below.
  ScopedEnv address_{"DBUS_SESSION_BUS_ADDRESS", bus_.Address()};
  LauncherEntryWatcher watcher_{bus_.Address()};
};

TEST_F(LauncherProgressTest, SendsEveryUpdateInOrderWithClampedProgress) {
  struct Case {
    double progress;
    bool visible;
    double expected;
  };
  // Values below 0 become 0.0, values above 1 become 1.0, and NaN becomes 0.0. A hidden update
  // still carries its progress value, and an identical repeat is delivered a second time.
  const Case cases[] = {
      {0.25, true, 0.25},
      {0.25, true, 0.25},  // repeats are the caller's business: sent again
      {-0.5, true, 0.0},
      {1.5, true, 1.0},
      {std::numeric_limits<double>::quiet_NaN(), true, 0.0},
      {0.75, false, 0.75},
  };
  LauncherProgress progress;
  ASSERT_TRUE(progress.Available());
  // Sent at once after construction: the connection is still being made, and nothing of
  // this may be lost.
  for (const Case& c : cases) {
    progress.Update(c.progress, c.visible);
  }
  // The wait ends at six updates, and the size check that follows makes sure no extra update
  // arrived.
  ASSERT_TRUE(watcher_.WaitForCount(std::size(cases)));
  const auto& updates = watcher_.Updates();
  ASSERT_EQ(updates.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("update " + std::to_string(i));
    EXPECT_EQ(updates[i].appUri, "application://lanternfly.desktop");
    EXPECT_EQ(updates[i].objectPath, progress.ObjectPath());
    // Calling rfind with position 0 tests that the path starts with the launcher-entry prefix.
    EXPECT_EQ(updates[i].objectPath.rfind("/com/canonical/unity/launcherentry/", 0), 0u);
    EXPECT_TRUE(g_variant_is_object_path(updates[i].objectPath.c_str()));
    ASSERT_TRUE(updates[i].progress.has_value());
    EXPECT_DOUBLE_EQ(*updates[i].progress, cases[i].expected);
    ASSERT_TRUE(updates[i].visible.has_value());
    EXPECT_EQ(*updates[i].visible, cases[i].visible);
  }
  // Connected is checked only after delivery, because the updates were queued while the connection
  // was still being made.
  EXPECT_TRUE(progress.Connected());
}

TEST_F(LauncherProgressTest, DesktopFileIdNamesTheEntry) {
  LauncherProgress progress("other-app.desktop");
  progress.Update(0.5, true);
  ASSERT_TRUE(watcher_.WaitForCount(1));
  EXPECT_EQ(watcher_.Updates()[0].appUri, "application://other-app.desktop");
  // An entry for another desktop file id gets a different object path from a default instance.
  EXPECT_NE(progress.ObjectPath(), LauncherProgress().ObjectPath());
}

TEST_F(LauncherProgressTest, BusGoingAwayLeavesTheProgramRunning) {
  LauncherProgress progress;
  progress.Update(0.1, true);
  ASSERT_TRUE(watcher_.WaitForCount(1));
  // Stopping the daemon closes the connection while the object is still alive.
  bus_.Stop();
  ASSERT_TRUE(WaitFor([&] { return !progress.Connected(); }));
  // The toolkit runs the default main context; a connection that ends the process when the
  // bus closes would do it here.
  ASSERT_TRUE(WaitFor([] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return true;
  }));
  // An update after the disconnect must neither reconnect nor fail; Connected stays false.
  progress.Update(0.2, true);
  EXPECT_FALSE(progress.Connected());
}

TEST_F(LauncherProgressTest, FindsTheBusSocketInTheRuntimeFolder) {
  // std::nullopt unsets the variable, so SessionBusAddress has to fall back to the runtime folder.
  ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv runtime("XDG_RUNTIME_DIR", bus_.Folder());
  // The address is built as "unix:path=" followed by the path of the bus socket inside
  // XDG_RUNTIME_DIR.
  EXPECT_EQ(LauncherProgress::SessionBusAddress(), "unix:path=" + bus_.SocketPath());
  LauncherProgress progress;
  progress.Update(0.5, true);
  ASSERT_TRUE(watcher_.WaitForCount(1));
  // value_or(-1) makes a missing progress field fail the comparison instead of throwing.
  EXPECT_DOUBLE_EQ(watcher_.Updates()[0].progress.value_or(-1), 0.5);
}

// Everything written to standard error while the object lives.
template <typename Body>
std::string StderrDuring(const TempDir& dir, Body body) {
  // Flushing first keeps earlier buffered stderr text out of the captured file.
  fflush(stderr);
  // A duplicate of the real stderr is kept so it can be put back after body runs.
  const int saved = dup(STDERR_FILENO);
  const std::string path = dir.File("stderr.txt");
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Descriptor 2 now points at the file, and closing the original leaves that as the only
  // reference.
  dup2(file, STDERR_FILENO);
  close(file);
  body();
  // Flushing again before restoring makes body's buffered output reach the file rather than the
  // terminal.
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return ReadFileText(path);
}

TEST(LauncherProgressWithoutBus, DoesNothingQuietly) {
  TempDir dir;
  // The empty temporary folder contains no bus socket, so the runtime-folder fallback finds
  // nothing.
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().string());  // holds no "bus"
  {
    ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // With no variable set and no socket present, the address comes back as an empty string.
    EXPECT_EQ(LauncherProgress::SessionBusAddress(), "");
    const std::string output = StderrDuring(dir, [] {
      LauncherProgress progress;
      EXPECT_FALSE(progress.Available());
      progress.Update(0.5, true);
      EXPECT_FALSE(progress.Connected());
    });
    EXPECT_EQ(output, "");
  }
  // Three addresses that fail in different ways: a unix socket that does not exist, an unknown
  // transport, and text that is not an address at all. None of them may write anything to stderr.
  for (const std::string& address :
       {"unix:path=" + dir.File("missing-socket"), std::string("no-such-transport:x=1"),
        std::string("garbage")}) {
    SCOPED_TRACE(address);
    ScopedEnv unreachable("DBUS_SESSION_BUS_ADDRESS", address);
    const std::string output = StderrDuring(dir, [] {
      LauncherProgress progress;
      progress.Update(0.5, true);
    });  // the destructor waits for the connection attempt to end
    EXPECT_EQ(output, "");
  }
}

}  // namespace
