/*
 * Exercises the process-wide Logger. While a Logger object lives with an open file, the static
 * ErrorLog, WarnLog, DebugLog and CaughtLog calls land in that file as stamped, tagged lines.
 * Before Open, and after the object is destroyed, the same calls reach standard error instead.
 * ExpectLines reads the file back, checks each stamp against a time window and then checks the
 * tagged rest. Other tests cover narrowing that depends on the locale, started programs not
 * inheriting the file descriptor, wx messages and wxLogNull, and lines from worker threads. Those
 * worker lines wait in a queue until the main thread idles or the logger closes.
 */
#include "gear/log/Logger.h"

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/log.h>

#include "CTypeLocale.h"
#include "TempDir.h"
#include "gear/log/LogLine.h"

using test_support::ReadFileText;
using test_support::TempDir;

namespace {

enum class Level { kError, kWarn, kDebug };

void LogAt(Level level, const wxString& message) {
  switch (level) {
    case Level::kError:
      Logger::ErrorLog(message);
      break;
    case Level::kWarn:
      Logger::WarnLog(message);
      break;
    case Level::kDebug:
      Logger::DebugLog(message);
      break;
  }
}

// The stamp fields run from year down to second in fixed width, so within one century these
// strings compare in time order, which ExpectLines relies on.
std::string Stamp(const wxDateTime& when) {
  return when.Format(lf::log_line::kTimeFormat).ToStdString();
}

using test_support::CTypeLocale;

class LoggerTest : public testing::Test {
 protected:
  // Checks that the file holds exactly `rests`, each behind a time stamp taken between
  // `before` and now.
  void ExpectLines(const std::vector<std::string>& rests, const std::string& prefix = "") {
    // Each line is a 15-character stamp such as "130524 14:03:22" followed by its expected rest.
    // The ASSERT stops the check before substr would read past the file.
    const std::string content = ReadFileText(path_);
    // The window runs from fixture construction to this check, so a stamp outside it comes from a
    // wrong clock or a wrong format.
    const std::string earliest = Stamp(before_), latest = Stamp(wxDateTime::Now());
    ASSERT_EQ(content.compare(0, prefix.size(), prefix), 0) << content;
    size_t pos = prefix.size();
    for (const std::string& rest : rests) {
      SCOPED_TRACE(rest);
      ASSERT_LE(pos + 15 + rest.size(), content.size()) << content;
      const std::string stamp = content.substr(pos, 15);
      EXPECT_LE(earliest, stamp);
      EXPECT_LE(stamp, latest);
      EXPECT_EQ(content.substr(pos + 15, rest.size()), rest);
      pos += 15 + rest.size();
    }
    // Ending exactly at the file size proves that no extra byte or line was written.
    EXPECT_EQ(pos, content.size()) << content;
  }

  TempDir dir_;
  const std::string path_ = dir_.File("2013-05-24.log");
  // Members are initialized in declaration order, so dir_ exists before path_ is built from it.
  // before_ is the earliest stamp any line may carry.
  const wxDateTime before_ = wxDateTime::Now();
};

TEST_F(LoggerTest, WritesOneTaggedLinePerCall) {
  struct Case {
    Level level;
    const char* message;
    const char* written;
  };
  // A message already ending in a line feed gets no second one, percent sequences are written as
  // given, and an embedded line feed stays inside one call's output.
  const Case cases[] = {
      {Level::kError, "Fail to stop thread", "[E] Fail to stop thread\n"},
      {Level::kWarn, "no seed key", "[W] no seed key\n"},
      {Level::kDebug, "resume check", "[D] resume check\n"},
      {Level::kError, "ends with a line feed\n", "[E] ends with a line feed\n"},
      {Level::kWarn, "http://host/a%20b?x=%s&y=%d%%", "[W] http://host/a%20b?x=%s&y=%d%%\n"},
      {Level::kError, "E_INIT\n detail(3) : boom", "[E] E_INIT\n detail(3) : boom\n"},
      {Level::kDebug, "", "[D] \n"},
  };
  Logger logger;
  ASSERT_TRUE(logger.Open(path_));
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    LogAt(c.level, c.message);
    expected.push_back(c.written);
  }
  ExpectLines(expected);
}

TEST_F(LoggerTest, ReplacesEveryNonAsciiCharacterWhenTheLocaleCannotHoldTheLine) {
  struct Case {
    const char* locale;
    wxString message;
    std::string written;
  };
  // In C.UTF-8 the line goes out as UTF-8 unless a character cannot be encoded, such as the lone
  // surrogate. Once that happens, every non-ASCII character of the line becomes '_', including the
  // é in the second row.
  const Case cases[] = {
      {"C.UTF-8", wxString::FromUTF8("Café 다운로드"), "Café 다운로드"},
      {"C.UTF-8", wxString(L"lone \xD800 surrogate, é"), "lone _ surrogate, _"},
      {"C", wxString::FromUTF8("Café über"), "Caf_ _ber"},
      {"C", "plain ascii", "plain ascii"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale + std::string(" ") + c.written);
    CTypeLocale locale(c.locale);
    // A locale the system lacks skips the rest of the test instead of failing it.
    if (!locale.ok()) GTEST_SKIP() << "locale " << c.locale << " is not available";
    TempDir dir;
    const std::string path = dir.File("x.log");
    {
      Logger logger;
      ASSERT_TRUE(logger.Open(path));
      Logger::ErrorLog(c.message);
    }
    const std::string content = ReadFileText(path);
    ASSERT_GE(content.size(), 15u);
    // substr(15) drops the stamp, so only the tag and the message are compared here.
    EXPECT_EQ(content.substr(15), "[E] " + c.written + "\n");
  }
}

// Programs the downloader starts (installers, the desktop opener) must not get the log file.
TEST_F(LoggerTest, AStartedProgramDoesNotInheritTheLogFile) {
  Logger logger;
  ASSERT_TRUE(logger.Open(path_));
  const std::string listing = dir_.File("child-fds.txt");
  // The child lists where each of its descriptors leads.
  const std::string command =
      "for f in /proc/self/fd/*; do readlink \"$f\" || true; done > '" + listing + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string fds = ReadFileText(listing);
  EXPECT_FALSE(fds.empty());
  // canonical resolves links in the temporary path, because readlink reports resolved targets.
  EXPECT_EQ(fds.find(std::filesystem::canonical(path_).string()), std::string::npos) << fds;
}

TEST_F(LoggerTest, OpenRefusesASecondFileAndAMissingFolder) {
  Logger logger;
  // A missing parent folder is not created. Open fails and leaves this logger free to open another
  // file.
  EXPECT_FALSE(logger.Open(dir_.File("missing/folder/x.log")));
  ASSERT_TRUE(logger.Open(path_));
  const std::string other = dir_.File("other.log");
  // Once a file is open, the same path, another path and a second Logger are all refused, so the
  // process writes one log file at a time.
  EXPECT_FALSE(logger.Open(path_));
  EXPECT_FALSE(logger.Open(other));
  Logger second;
  EXPECT_FALSE(second.Open(other));

  Logger::ErrorLog("still the first file");
  ExpectLines({"[E] still the first file\n"});
  // The refused file must not even be created.
  EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(LoggerTest, RunsOfOneDayAppendToTheSameFile) {
  const std::string earlier = "130524 08:00:00[D] an earlier run\n";
  // Lines from this day's earlier run are kept and the new lines follow them, as the prefix passed
  // to ExpectLines shows.
  dir_.Write("2013-05-24.log", earlier);
  {
    Logger first;
    ASSERT_TRUE(first.Open(path_));
    Logger::ErrorLog("first run");
  }
  {
    Logger second;
    ASSERT_TRUE(second.Open(path_));
    Logger::WarnLog("second run");
  }
  ExpectLines({"[E] first run\n", "[W] second run\n"}, earlier);
}

TEST_F(LoggerTest, LinesOutsideTheOpenFileGoToStandardErrorOnly) {
  testing::internal::CaptureStderr();
  Logger::ErrorLog("before open");
  {
    Logger logger;
    ASSERT_TRUE(logger.Open(path_));
    Logger::WarnLog("while open");
  }
  Logger::DebugLog("after close");
  wxLogMessage("wx after close");
  const std::string err = testing::internal::GetCapturedStderr();

  ExpectLines({"[W] while open\n"});
  EXPECT_NE(err.find("[E] before open\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[D] after close\n"), std::string::npos) << err;
  EXPECT_NE(err.find("wx after close\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("while open"), std::string::npos) << err;
  // After the logger closes, wx's active target is a wxLogStderr, which is why the wx message also
  // reached standard error.
  EXPECT_NE(dynamic_cast<wxLogStderr*>(wxLog::GetActiveTarget()), nullptr);
}

TEST_F(LoggerTest, TheFileTakesWxMessagesWithoutWxTimeStampAndHonoursWxLogNull) {
  // A wx timestamp format is set so the test can show the file ignores it: the wx message appears
  // with no stamp at all, just its text and a line end.
  wxLog::SetTimestamp("%H:%M:%S");
  Logger logger;
  ASSERT_TRUE(logger.Open(path_));
  wxLogMessage("from wx %d%%", 5);
  {
    // While wxLogNull lives it silences the static calls too, so "suppressed" never reaches the
    // file.
    wxLogNull quiet;
    Logger::ErrorLog("suppressed");
  }
  Logger::ErrorLog("after the quiet part");
  ExpectLines({"[E] after the quiet part\n"}, "from wx 5%\n");
}

TEST_F(LoggerTest, ACatchAllLogsWhatItCaught) {
  Logger logger;
  ASSERT_TRUE(logger.Open(path_));
  try {
    throw std::runtime_error("no space left");
  } catch (...) {
    // CaughtLog writes its prefix followed by CaughtText, so it has to run inside the handler.
    Logger::CaughtLog("Saving failed: ");
  }
  try {
    throw 3;
  } catch (...) {
    Logger::CaughtLog("Counting failed: ");
  }
  ExpectLines({"[E] Saving failed: no space left\n",
               std::string("[E] Counting failed: ") + lf::log_line::kUnknownException + "\n"});
}

// Lines logged on another thread are queued; the main thread writes them when it is idle.
TEST_F(LoggerTest, AWorkerLineIsWrittenWhenTheMainThreadIdles) {
  Logger logger;
  ASSERT_TRUE(logger.Open(path_));
  std::thread worker([] { Logger::ErrorLog("from the worker"); });
  worker.join();
  // The worker's line is queued rather than written, so right after join the file is still empty,
  // and a later main-thread line is written ahead of it.
  EXPECT_EQ(ReadFileText(path_), "");

  Logger::WarnLog("main thread, later");
  ExpectLines({"[W] main thread, later\n"});

  wxAppConsole* app = wxAppConsole::GetInstance();
  // A fresh event loop delivers idle events to the app. The handler asks for one more idle event
  // and then exits, so the loop runs just long enough for the queue to be written.
  std::unique_ptr<wxEventLoopBase> loop(app->GetTraits()->CreateEventLoop());
  int idles = 0;
  auto onIdle = [&](wxIdleEvent& event) {
    if (++idles == 1)
      event.RequestMore();  // the queue is written after the first idle event
    else
      loop->Exit();
  };
  app->Bind(wxEVT_IDLE, onIdle);
  loop->Run();
  // Unbinding is needed because the handler holds references to this test's locals.
  app->Unbind(wxEVT_IDLE, onIdle);

  ExpectLines({"[W] main thread, later\n", "[E] from the worker\n"});
}

TEST_F(LoggerTest, QueuedWorkerLinesReachTheFileBeforeItCloses) {
  {
    Logger logger;
    ASSERT_TRUE(logger.Open(path_));
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
      workers.emplace_back([i] {
        for (int n = 0; n < 25; ++n) Logger::DebugLog(wxString::Format("worker %d line %d", i, n));
      });
    // No idle loop runs here. The 100 queued lines reach the file only because the logger writes
    // the queue when it is destroyed at the closing brace.
    for (std::thread& w : workers) w.join();
  }
  const std::string content = ReadFileText(path_);
  for (int i = 0; i < 4; ++i)
    for (int n = 0; n < 25; ++n) {
      const std::string line =
          "[D] worker " + std::to_string(i) + " line " + std::to_string(n) + "\n";
      EXPECT_NE(content.find(line), std::string::npos) << line;
    }
  // Exactly 100 line feeds means no line was lost or doubled. The order across workers is not
  // checked.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 100);
}

}  // namespace
