#include "platform/launcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "WaitFor.h"

namespace fs = std::filesystem;

namespace {

// A script that, once `gate` exists (when given), writes its parent pid, folder and arguments
// to `marker`, one per line, and renames the file into place so it appears whole.
std::string MarkerScript(const std::string& marker, const std::string& gate = {}) {
  std::string script = "#!/bin/sh\n";
  if (!gate.empty()) {
    script += "n=0\nwhile [ ! -e '" + gate + "' ] && [ $n -lt 3000 ]; do sleep 0.01; n=$((n+1)); done\n";
  }
  script += "{ echo \"ppid=$PPID\"; echo \"pwd=$(pwd)\"; for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done; } > '" +
            marker + ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n";
  return script;
}

std::string Executable(const TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.Write(name, text);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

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

  ASSERT_TRUE(StartDetached({program, "one", "two words"}, folder));
  // The program is still waiting for the gate, so the start did not wait for it.
  EXPECT_FALSE(fs::exists(marker_));
  dir_.Write("gate", "");
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker_); }));

  const auto marker = ReadMarker(marker_);
  EXPECT_EQ(marker.find("pwd")->second, folder);
  EXPECT_NE(marker.find("ppid")->second, std::to_string(::getpid()));
  EXPECT_EQ(ArgsOf(marker), (std::vector<std::string>{"one", "two words"}));
  EXPECT_TRUE(NoChildrenLeft());
}

TEST_F(LauncherTest, PathsAndArgumentsAreNeverReadByAShell) {
  const std::string hostile = "we ird; touch INJECTED $(touch INJECTED2) `touch INJECTED3` 'q\" &";
  const std::string folder = dir_.File(hostile);
  const std::string program = Executable(dir_, hostile + "/" + hostile + ".sh", MarkerScript(marker_));
  ASSERT_TRUE(StartDetached({program, hostile, "%f", "-x"}, folder));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker_); }));
  const auto marker = ReadMarker(marker_);
  EXPECT_EQ(marker.find("pwd")->second, folder);
  EXPECT_EQ(ArgsOf(marker), (std::vector<std::string>{hostile, "%f", "-x"}));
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
  EXPECT_FALSE(fs::exists(marker_));
  EXPECT_TRUE(NoChildrenLeft());
}

TEST_F(LauncherTest, RunsWhatTheDescriptorHoldsEvenOnceThePathIsGone) {
  // A script, started through its descriptor after its path was removed and reused.
  const std::string script = Executable(dir_, "setup.sh", MarkerScript(marker_));
  const int scriptFd = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(scriptFd, 0);
  fs::remove(script);
  Executable(dir_, "setup.sh", "#!/bin/sh\ntouch '" + dir_.File("WRONG") + "'\n");
  ASSERT_TRUE(StartDetachedFromFd(scriptFd, true, {script, "a b"}, dir_.Path().string()));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker_); }));
  EXPECT_EQ(ArgsOf(ReadMarker(marker_)), (std::vector<std::string>{"a b"}));
  ::close(scriptFd);

  // An ELF program: a private copy of touch.
  const std::string touch = dir_.File("copy-of-touch");
  fs::copy_file("/usr/bin/touch", touch);
  fs::permissions(touch, fs::perms::owner_read | fs::perms::owner_exec);
  const int elfFd = ::open(touch.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(elfFd, 0);
  fs::remove(touch);
  ASSERT_TRUE(StartDetachedFromFd(elfFd, false, {touch, "touched"}, dir_.Path().string()));
  ::close(elfFd);
  EXPECT_TRUE(WaitFor([&] { return fs::exists(dir_.Path() / "touched"); }));
  EXPECT_FALSE(fs::exists(dir_.Path() / "WRONG"));
  EXPECT_FALSE(StartDetachedFromFd(-1, false, {touch}, {}));
}

class OpenerTest : public LauncherTest {
 protected:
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
  EXPECT_FALSE(OpenWithDefaultApp(""));
}

TEST_F(OpenerTest, FailsWithoutXdgOpen) {
  setenv("PATH", dir_.File("empty").c_str(), 1);
  EXPECT_FALSE(OpenWithDefaultApp(dir_.Path().string()));
}

}  // namespace
