/*
 * Tests StartDetached, StartVerified and OpenWithDefaultApp, the calls that start other programs.
 * Helper shell scripts written into a temporary folder record their parent pid, working folder and
 * arguments in a marker file, which the tests read back to see how each program was started. The
 * tests check that a start does not wait for the program and leaves no zombie, that no text ever
 * passes through a shell, and that failed starts are reported. They also check that a verified
 * file runs only while its identity still matches the one checked, and that no stray descriptors
 * are passed on. OpenerTest puts a fake xdg-open first on PATH so the argument the opener passes
 * can be inspected.
 */
#include "platform/launcher.h"
#include "platform/launcher_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "WaitFor.h"

using test_support::ReadFileText;
using test_support::TempDir;
using test_support::WaitFor;
using lf::FileIdentity;
using lf::kStartFileChanged;
using lf::OpenWithDefaultApp;
using lf::StartDetached;
using lf::StartFrom;
using lf::StartVerified;

namespace fs = std::filesystem;

namespace {

// A script that, once `gate` exists (when given), writes its parent pid, folder and arguments
// to `marker`, one per line, and renames the file into place so it appears whole.
std::string MarkerScript(const std::string& marker, const std::string& gate = {}) {
  std::string script = "#!/bin/sh\n";
  if (!gate.empty()) {
    // The gate loop polls up to 3000 times at 10 ms, about 30 s, and then goes on anyway, so a
    // gate that never appears cannot hang the test.
    script +=
        "n=0\nwhile [ ! -e '" + gate + "' ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n";
  }
  // The output goes to a .tmp file that mv then renames within the same folder, so a test polling
  // for the marker never reads a half-written file.
  script +=
      "{ echo \"ppid=$PPID\"; echo \"pwd=$(pwd)\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; "
      "done; } > '" +
      marker + ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n";
  return script;
}

std::string Executable(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.Write(name, text);
  // owner_all sets the mode to 0700, replacing all other bits, so the file is executable.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// Each line is split at its first '=', so values that contain '=' stay whole. Lines without '='
// are skipped. The multimap keeps repeated "arg" keys in the order they were inserted.
std::multimap<std::string, std::string> ReadMarker(const std::string& path) {
  std::multimap<std::string, std::string> values;
  std::istringstream in(ReadFileText(path));
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return values;
}

std::vector<std::string> ArgsOf(const std::multimap<std::string, std::string>& marker) {
  std::vector<std::string> args;
  auto range = marker.equal_range("arg");
  for (auto it = range.first; it != range.second; ++it) args.push_back(it->second);
  return args;
}

// waitpid(-1, WNOHANG) fails with ECHILD only when this process has no children at all. A running
// child makes it return 0 and a zombie makes it return a pid, so both give false.
bool NoChildrenLeft() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

class LauncherTest : public testing::Test {
 protected:
  TempDir dir_;
  std::string marker_ = dir_.File("marker");
};

TEST_F(LauncherTest, StartsWithoutWaitingInItsFolderAndLeavesNoZombie) {
  const std::string gate = dir_.File("gate");
  const std::string program = Executable(dir_, "bin/setup.sh", MarkerScript(marker_, gate));
  const std::string folder = dir_.File("work dir");
  fs::create_directories(folder);

  // "two words" checks that an argument containing a space arrives as a single argument.
  ASSERT_TRUE(StartDetached({program, "one", "two words"}, folder));
  // The program is still waiting for the gate, so the start did not wait for it.
  EXPECT_FALSE(fs::exists(marker_));
  // Creating the gate releases the waiting script.
  dir_.Write("gate", "");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker_); }));

  const auto marker = ReadMarker(marker_);
  EXPECT_EQ(marker.find("pwd")->second, folder);
  // The program's parent is not this process, so it is not left as a direct child for the test to
  // reap.
  EXPECT_NE(marker.find("ppid")->second, std::to_string(::getpid()));
  EXPECT_EQ(ArgsOf(marker), (std::vector<std::string>{"one", "two words"}));
  EXPECT_TRUE(NoChildrenLeft());
}

TEST_F(LauncherTest, PathsAndArgumentsAreNeverReadByAShell) {
  // The string mixes a semicolon, $() and backtick command substitution, quotes and an ampersand.
  // Any shell that parsed it would create an INJECTED file.
  const std::string hostile = "we ird; touch INJECTED $(touch INJECTED2) `touch INJECTED3` 'q\" &";
  const std::string folder = dir_.File(hostile);
  const std::string program =
      Executable(dir_, hostile + "/" + hostile + ".sh", MarkerScript(marker_));
  // "%f" and "-x" check that percent codes and option-like arguments arrive unchanged.
  ASSERT_TRUE(StartDetached({program, hostile, "%f", "-x"}, folder));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker_); }));
  const auto marker = ReadMarker(marker_);
  EXPECT_EQ(marker.find("pwd")->second, folder);
  EXPECT_EQ(ArgsOf(marker), (std::vector<std::string>{hostile, "%f", "-x"}));
  // The whole temporary tree is searched for any name that starts with INJECTED.
  for (const auto& item : fs::recursive_directory_iterator(dir_.Path())) {
    EXPECT_EQ(item.path().filename().string().rfind("INJECTED", 0), std::string::npos)
        << item.path();
  }
}

TEST_F(LauncherTest, AProgramThatCannotStartIsReported) {
  const std::string plain = dir_.Write("not-executable.sh", MarkerScript(marker_));
  const std::string good = Executable(dir_, "good.sh", MarkerScript(marker_));
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string folder;
  };
  // The cases are a missing absolute path, a bare name found nowhere on PATH, a file without the
  // execute bit, a working folder that does not exist, and an empty argv. Each must return false
  // even though StartDetached does not wait for a program that does start.
  const Case cases[] = {
      {"missing program", {dir_.File("missing")}, {}},
      {"not on PATH", {"lanternfly-no-such-program"}, {}},
      {"no execute permission", {plain}, {}},
      {"missing folder", {good}, dir_.File("no such folder")},
      {"empty argv", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(StartDetached(c.argv, c.folder));
  }
  // No marker shows that good.sh never ran in the missing-folder case.
  EXPECT_FALSE(fs::exists(marker_));
  EXPECT_TRUE(NoChildrenLeft());
}

// A failed fstat is recorded by EXPECT_EQ, but an identity is still built from the zeroed stat.
FileIdentity IdentityOf(int fd) {
  struct stat info {};
  EXPECT_EQ(::fstat(fd, &info), 0);
  return FileIdentity::Of(info);
}

TEST_F(LauncherTest, AnElfProgramRunsFromItsDescriptorUnderItsRealPath) {
  const std::string touch = dir_.File("bin/touch");
  fs::create_directories(dir_.Path() / "bin");
  // A real binary copy is used because this test runs an ELF program from its descriptor.
  fs::copy_file("/usr/bin/touch", touch);
  fs::permissions(touch, fs::perms::owner_read | fs::perms::owner_exec);
  // O_CLOEXEC keeps the test's own descriptor out of the programs it starts.
  const int fd = ::open(touch.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const FileIdentity checked = IdentityOf(fd);
  // The path now names another program; the descriptor's still runs.
  fs::remove(touch);
  // The path now names a script that would create WRONG if it were run.
  Executable(dir_, "bin/touch", "#!/bin/sh\ntouch '" + dir_.File("WRONG") + "'\n");

  // kDescriptor runs the open file itself, with argv[0] still given as the path. A result of 0
  // means the start succeeded.
  EXPECT_EQ(
      StartVerified(fd, checked, StartFrom::kDescriptor, {touch, "touched"}, dir_.Path().string()),
      0);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir_.Path() / "touched"); }));
  // No WRONG file shows that the replacement now at the path was not run.
  EXPECT_FALSE(fs::exists(dir_.Path() / "WRONG"));
  ::close(fd);
}

TEST_F(LauncherTest, AScriptRunsFromItsPathOnlyWhileThatNamesTheCheckedFile) {
  // The extra line appends $0 after the marker has been moved into place, so the wait below needs
  // to see the "zero" key as well.
  const std::string script = Executable(
      dir_, "game/setup.sh", MarkerScript(marker_) + "echo \"zero=$0\" >> '" + marker_ + "'\n");
  int fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  FileIdentity checked = IdentityOf(fd);

  ASSERT_EQ(StartVerified(fd, checked, StartFrom::kPath, {script, "a b"}, dir_.File("game")), 0);
  ASSERT_TRUE(
      WaitFor([&] { return fs::exists(marker_) && ReadMarker(marker_).count("zero") == 1; }));
  auto marker = ReadMarker(marker_);
  // $0 equal to the script path shows that kPath runs the script through its path.
  EXPECT_EQ(marker.find("zero")->second, script);
  EXPECT_EQ(marker.find("pwd")->second, dir_.File("game"));
  EXPECT_EQ(ArgsOf(marker), (std::vector<std::string>{"a b"}));
  // The marker is removed so the checks at the end can show that no later start ran anything.
  fs::remove(marker_);

  struct Swap {
    const char* name;
    std::function<void()> apply;
  };
  const std::string evil = "#!/bin/sh\ntouch '" + dir_.File("SWAPPED") + "'\n";
  // Three ways the path can stop naming the checked file: another file renamed over it, an unlink
  // followed by a new file, and an in-place append. Each one must be refused with
  // kStartFileChanged.
  const Swap swaps[] = {
      {"renamed over", [&] { fs::rename(Executable(dir_, "evil.sh", evil), script); }},
      {"removed and written anew",
       [&] {
         fs::remove(script);
         Executable(dir_, "game/setup.sh", evil);
       }},
      {"written to",
       [&] { std::ofstream(script, std::ios::app) << "touch '" + dir_.File("SWAPPED") + "'\n"; }},
  };
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.name);
    // Each swap starts from a freshly written script, reopened so that fd and checked match again.
    Executable(dir_, "game/setup.sh", MarkerScript(marker_));
    ::close(fd);
    fd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    checked = IdentityOf(fd);
    swap.apply();
    EXPECT_EQ(StartVerified(fd, checked, StartFrom::kPath, {script}, dir_.File("game")),
              kStartFileChanged);
  }
  ::close(fd);
  // A negative descriptor is refused with EINVAL.
  EXPECT_EQ(StartVerified(-1, checked, StartFrom::kPath, {script}, {}), EINVAL);
  // A relative path is refused with EINVAL even when the descriptor is valid.
  EXPECT_EQ(StartVerified(0, checked, StartFrom::kPath, {"relative.sh"}, {}), EINVAL);
  // No SWAPPED file and no marker show that none of the refused starts ran anything.
  EXPECT_FALSE(fs::exists(dir_.File("SWAPPED")));
  EXPECT_FALSE(fs::exists(marker_));
  EXPECT_TRUE(NoChildrenLeft());
}

// Descriptors the program opened without close-on-exec, as libraries do, stay here.
TEST_F(LauncherTest, AStartedProgramInheritsNoDescriptorAboveStandardError) {
  // Opened without O_CLOEXEC, and dup2 does not set close-on-exec on its copies either. A low
  // number and a high number catch a launcher that closes only a small range of descriptors.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(::dup2(leaked, 57), 57);
  ASSERT_EQ(::dup2(leaked, 300), 300);
  const std::string listing = dir_.File("fds");
  // exec replaces the shell with ls, so the listing shows the descriptors ls inherited, not ones
  // held by sh.
  const std::string lister =
      Executable(dir_, "list.sh", "#!/bin/sh\nexec ls /proc/self/fd > '" + listing + ".tmp'\n");

  ASSERT_TRUE(StartDetached({lister}, dir_.Path().string()));
  // The redirect creates the file before ls writes to it, so the wait also requires some content.
  ASSERT_TRUE(WaitFor(
      [&] { return fs::exists(listing + ".tmp") && !ReadFileText(listing + ".tmp").empty(); }));
  ::close(leaked);
  ::close(57);
  ::close(300);

  // ls itself holds the folder it lists open, as the next free number.
  std::istringstream in(ReadFileText(listing + ".tmp"));
  std::vector<std::string> fds;
  for (std::string fd; in >> fd;) fds.push_back(fd);
  // Only the three standard descriptors plus the one ls opens itself are allowed.
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2", "3"}));
}

class OpenerTest : public LauncherTest {
 protected:
  // PATH is saved, then dir/bin, which holds a fake xdg-open that writes the marker, is put in
  // front of it. TearDown restores the saved value.
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    Executable(dir_, "bin/xdg-open", MarkerScript(marker_));
    setenv("PATH", (dir_.File("bin") + ":" + savedPath_).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }
  std::string savedPath_;
};

TEST_F(OpenerTest, HandsTheAbsolutePathToXdgOpen) {
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string given, expected;
  };
  // An absolute path is passed unchanged. Relative text, even when it looks like an option or a
  // URL, is made absolute against the current folder, so xdg-open never sees a leading '-' or a
  // URL scheme.
  const Case cases[] = {
      {dir_.File("a folder; with $(stuff)"), dir_.File("a folder; with $(stuff)")},
      {"-relative --help", cwd + "/-relative --help"},
      {"http://example.invalid/", cwd + "/http://example.invalid/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    fs::remove(marker_);
    ASSERT_TRUE(OpenWithDefaultApp(c.given));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(marker_); }));
    EXPECT_EQ(ArgsOf(ReadMarker(marker_)), (std::vector<std::string>{c.expected}));
  }
  // An empty target is refused.
  EXPECT_FALSE(OpenWithDefaultApp(""));
}

TEST_F(OpenerTest, FailsWithoutXdgOpen) {
  // PATH names a folder that does not exist, so no xdg-open can be found.
  setenv("PATH", dir_.File("empty").c_str(), 1);
  EXPECT_FALSE(OpenWithDefaultApp(dir_.Path().string()));
}

}  // namespace
