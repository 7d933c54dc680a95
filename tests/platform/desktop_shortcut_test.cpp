/*
 * Tests the POSIX desktop launcher code. DesktopDir and DownloadDir resolve the XDG user folders
 * from user-dirs.dirs, and the quoting helpers escape Exec arguments and desktop strings. The
 * launcher written by WriteDesktopLauncher is read back with the test's own desktop entry reader
 * and, when gio is installed, started by GLib. Each hostile argument must reach the started
 * program unchanged, and no shell command hidden in one may run.
 */
#include "platform/desktop_shortcut_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "DesktopEntryReader.h"
#include "FindProgram.h"
#include "TempDir.h"
#include "WaitFor.h"

using test_support::ChildProcess;
using test_support::ReadFileText;
using test_support::SandboxTest;
using test_support::TempDir;
using test_support::WaitFor;
using lf::DesktopDir;
using lf::DownloadDir;
using lf::EscapeDesktopString;
using lf::ExecArguments;
using lf::IsDesktopEntryText;
using lf::QuoteExecArgument;
using lf::WriteDesktopLauncher;

namespace fs = std::filesystem;

namespace {

// Arguments a hostile command line could carry.
const std::vector<std::string> kHostileArguments = {
    "A",
    "two words",
    "%f",
    "%%u",
    "100%",
    "x; touch INJECTED",
    "$(touch INJECTED2)",
    "`touch INJECTED3`",
    "quote\" \"split",
    "single ' quote",
    "back\\slash\\",
    "\\\"",
    "line one\nExec=/bin/false\n[Desktop Entry]",
    "tab\tand\rreturn",
    " leading blank",
    "",
    "../x",
    "Grüße 한국",
    "$HOME ~ * ? # | & > < ( )",
};

// Points the folder lookups at the sandbox home, where each case writes its own user-dirs.dirs.
class DesktopDirTest : public SandboxTest {
 protected:
  std::string Home() const { return sandbox_.File("home"); }
  void UserDirs(const std::string& text) const {
    sandbox_.Write("home/.config/user-dirs.dirs", text);
  }
};

TEST_F(DesktopDirTest, ReadsTheUsersDesktopFolderFromUserDirs) {
  struct Case {
    const char* name;
    std::string file;  // empty: no user-dirs.dirs at all
    std::string expected;
  };
  // clang-format off
  const Case cases[] = {
      {"no file", "", Home() + "/Desktop"},
      {"home relative", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", Home() + "/Bureau"},
      {"absolute", "XDG_DESKTOP_DIR=\"/srv/desk/\"\n", "/srv/desk"},
      {"with comments and others", "# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n  XDG_DESKTOP_DIR = \"$HOME/Schreibtisch\"\n", Home() + "/Schreibtisch"},
      {"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\"\"\n", Home() + "/My \"Desk\""},
      {"the last line wins", "XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"\n", Home() + "/B"},
      {"home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", Home()},
      {"relative is not allowed", "XDG_DESKTOP_DIR=\"Desktop2\"\n", Home() + "/Desktop"},
      {"$HOMEX is not $HOME", "XDG_DESKTOP_DIR=\"$HOMEX/a\"\n", Home() + "/Desktop"},
      {"unterminated", "XDG_DESKTOP_DIR=\"$HOME/Half\n", Home() + "/Desktop"},
      {"commented out", "#XDG_DESKTOP_DIR=\"$HOME/No\"\n", Home() + "/Desktop"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no file, so a file left by the previous case cannot carry over.
    fs::remove(Home() + "/.config/user-dirs.dirs");
    if (!c.file.empty()) UserDirs(c.file);
    // Relative values, an unknown variable, a missing closing quote and a commented-out line all
    // fall back to Desktop under home.
    EXPECT_EQ(DesktopDir(), c.expected);
  }
}

// XDG_CONFIG_HOME is followed only while it is absolute.
TEST_F(DesktopDirTest, FollowsXdgConfigHome) {
  sandbox_.Write("elsewhere/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Elsewhere\"\n");
  setenv("XDG_CONFIG_HOME", sandbox_.File("elsewhere").c_str(), 1);
  EXPECT_EQ(DesktopDir(), Home() + "/Elsewhere");
  UserDirs("XDG_DESKTOP_DIR=\"$HOME/Default\"\n");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ~/.config instead
  EXPECT_EQ(DesktopDir(), Home() + "/Default");
}

// With no file, DownloadDir falls back to Downloads under home; once the file names both folders,
// each lookup picks its own key.
TEST_F(DesktopDirTest, TheDownloadFolderIsReadTheSameWay) {
  EXPECT_EQ(DownloadDir(), Home() + "/Downloads");
  UserDirs("XDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n");
  EXPECT_EQ(DownloadDir(), Home() + "/Téléchargements");
  EXPECT_EQ(DesktopDir(), Home() + "/Desk");
}

// Every argument is wrapped in double quotes. Inside them a percent sign is doubled, and quote,
// dollar, backquote and backslash each get a backslash, while single quotes and semicolons pass
// unchanged.
TEST(DesktopQuoting, QuotesEveryArgumentAndEscapesEachLayer) {
  struct Case {
    std::string argument, quoted;
  };
  const Case cases[] = {
      {"A", "\"A\""},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"%f", "\"%%f\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"$HOME`id`\\", "\"\\$HOME\\`id\\`\\\\\""},
      {"it's; ok", "\"it's; ok\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteExecArgument(c.argument), c.quoted) << c.argument;
  // ExecArguments puts a blank after each quoted argument and yields nothing for an empty list.
  EXPECT_EQ(ExecArguments({"A", "B"}), "\"A\" \"B\" ");
  EXPECT_EQ(ExecArguments({}), "");
  // A leading blank becomes \s, and newline, tab, return and backslash get escapes, while the
  // trailing blank is kept as it is.
  EXPECT_EQ(EscapeDesktopString(" a\\b\nc\td\re "), "\\sa\\\\b\\nc\\td\\re ");
  EXPECT_TRUE(IsDesktopEntryText("tab\tline\nreturn\r Grüße"));
  // Control characters other than tab, newline and return are refused, and so is DEL.
  for (const char* bad : {"bell\a", "nul\x01", "esc\x1b[0m", "del\x7f"}) {
    EXPECT_FALSE(IsDesktopEntryText(bad)) << bad;
  }
}

// Each test writes below its own temporary folder.
class LauncherFileTest : public testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(LauncherFileTest, HostileArgumentsReadBackUnchanged) {
  const std::string path = dir_.File("Desktop/Game Setup.desktop");
  const std::string program = "/opt/game dir/lanternfly \"x\" $y %f";
  // The program path itself holds blanks, quotes, a dollar sign and a field code, so it needs the
  // same quoting as the arguments.
  ASSERT_EQ(WriteDesktopLauncher(path, " Game\nSetup", program, kHostileArguments), 0);

  const DesktopEntry entry = ReadDesktopEntry(path);
  ASSERT_TRUE(entry.ok) << entry.error;
  EXPECT_EQ(entry.keys.at("Type"), "Application");
  // The name's leading blank and embedded newline survive escaping and unescaping.
  EXPECT_EQ(entry.keys.at("Name"), " Game\nSetup");
  EXPECT_EQ(entry.keys.count("Path"), 0u);
  // Nothing but the intended keys: no argument started a line of its own.
  EXPECT_EQ(entry.keys.size(), 5u);
  // After unquoting, the program comes first, followed by every argument in order, the empty one
  // included.
  const ExecLine exec = SplitExec(entry.keys.at("Exec"));
  ASSERT_TRUE(exec.ok) << exec.error;
  std::vector<std::string> expected{program};
  expected.insert(expected.end(), kHostileArguments.begin(), kHostileArguments.end());
  EXPECT_EQ(exec.argv, expected);
  // Mode 0755: only the owner may write the launcher, while everyone may read and run it.
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all | fs::perms::group_read |
                                                fs::perms::group_exec | fs::perms::others_read |
                                                fs::perms::others_exec);
}

// Each refusal is EINVAL: a control character in the name or in an argument, an empty program, or
// a path ending in a separator.
TEST_F(LauncherFileTest, TextThatCannotBeWrittenIsRefusedAndNothingIsLeft) {
  const std::string path = dir_.File("Desktop/x.desktop");
  EXPECT_EQ(WriteDesktopLauncher(path, "bell\a", "/bin/true", {}), EINVAL);
  EXPECT_EQ(WriteDesktopLauncher(path, "x", "/bin/true", {"ok", "esc\x1b"}), EINVAL);
  EXPECT_EQ(WriteDesktopLauncher(path, "x", "", {}), EINVAL);
  EXPECT_EQ(WriteDesktopLauncher(dir_.File("Desktop/"), "x", "/bin/true", {}), EINVAL);
  // Input is checked before any folder is made, so no refusal leaves a Desktop folder behind.
  EXPECT_FALSE(fs::exists(dir_.Path() / "Desktop"));
}

// A symlink already at the launcher path must be replaced, not followed, so the file it points to
// keeps its contents.
TEST_F(LauncherFileTest, ReplacesALinkInsteadOfWritingThroughIt) {
  const std::string victim = dir_.Write("victim.txt", "keep me");
  fs::create_directories(dir_.Path() / "Desktop");
  const std::string path = dir_.File("Desktop/Game.desktop");
  fs::create_symlink(victim, path);
  ASSERT_EQ(WriteDesktopLauncher(path, "Game", "/bin/true", {}), 0);
  EXPECT_EQ(ReadFileText(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_TRUE(ReadDesktopEntry(path).ok);
  // Only the launcher may remain in the folder; a leftover temporary file would raise the count.
  size_t files = 0;
  for (const auto& item : fs::directory_iterator(dir_.Path() / "Desktop")) {
    (void)item;
    ++files;
  }
  EXPECT_EQ(files, 1u);  // no temporary file left
}

// The parent path is a regular file, so the launcher cannot be written and an error code comes
// back.
TEST_F(LauncherFileTest, WritingIntoAFileInsteadOfAFolderFails) {
  dir_.Write("Desktop", "a file");
  EXPECT_NE(WriteDesktopLauncher(dir_.File("Desktop/Game.desktop"), "Game", "/bin/true", {}), 0);
}

// The desktop's own reader: GLib's launcher (`gio launch`) starts the entry, and the started
// program records the arguments it was given.
TEST_F(LauncherFileTest, GLibStartsTheEntryWithExactlyTheArguments) {
  // Skipped rather than failed where gio is absent.
  const std::string gioProgram = test_support::FindProgram("gio");
  if (gioProgram.empty()) GTEST_SKIP() << "gio is not installed";
  const std::string marker = dir_.File("marker");
  // The script writes each argument followed by a NUL to a temporary file and then renames it, so
  // the marker only ever appears complete. Its own path holds a blank and a dollar sign, which
  // tests quoting of the program.
  const std::string program =
      dir_.Write("bin dir/record $args.sh",
                 "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + marker +
                     ".tmp' && mv '" + marker + ".tmp' '" + marker + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  const std::string path = dir_.File("Desktop/Game Setup.desktop");
  ASSERT_EQ(WriteDesktopLauncher(path, "Game Setup", program, kHostileArguments), 0);

  // The working folder is the temporary folder, so an injected touch would create its file where
  // the final scan looks.
  ChildProcess gio({gioProgram, "launch", path}, {{"DBUS_SESSION_BUS_ADDRESS", ""}},
                   dir_.Path().string());
  const auto code = gio.Wait(std::chrono::seconds(30));
  ASSERT_TRUE(code && *code == 0);
  // The started program may still be running when gio returns, so the marker is polled for.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); }));
  std::vector<std::string> got;
  std::istringstream in(ReadFileText(marker));
  std::string arg;
  while (std::getline(in, arg, '\0')) got.push_back(arg);
  EXPECT_EQ(got, kHostileArguments);
  // A file named INJECTED anywhere below the folder would mean a shell ran part of an argument.
  for (const auto& item : fs::recursive_directory_iterator(dir_.Path())) {
    EXPECT_EQ(item.path().filename().string().rfind("INJECTED", 0), std::string::npos);
  }
}

}  // namespace
