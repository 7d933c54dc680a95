// The resume record's cases that need Linux's own means: a file size limit that makes writes
// fail, Unix permissions and user ids, and the file names only Linux can hold.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "ResumerTestSupport.h"

namespace {

using namespace resumer_test;

TEST_F(ResumerTest, CheckReportsARecordThatCannotBeOpened) {
  // A write-only record: it exists and may be written, yet cannot be opened for reading.
  // Root reads anything, so the check runs as an ordinary user; the saved user id lets the
  // test become root again.
  const std::string record = dir_.Write("resumer.xml", RecordXml(dir_.File(""), {}));
  const uid_t user = geteuid() == 0 ? 65534 : geteuid();
  fs::permissions(dir_.Path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  ASSERT_EQ(chown(record.c_str(), user, static_cast<gid_t>(-1)), 0);
  fs::permissions(record, fs::perms::owner_write);
  uid_t realId = 0, effectiveId = 0, savedId = 0;
  ASSERT_EQ(getresuid(&realId, &effectiveId, &savedId), 0);
  ASSERT_EQ(setresuid(user, user, savedId), 0);
  const ResumerInfo result = ResumerInfo::Check({}, RecordPath());
  ASSERT_EQ(setresuid(realId, effectiveId, savedId), 0);

  EXPECT_FALSE(result.IsResumable());
  EXPECT_EQ(LogLines(),
            std::vector<std::string>{CheckLine(LoadError(resumer_messages::kCannotOpen))});
}

TEST_F(ResumerSaveTest, FailedWriteLeavesTheEarlierRecord) {
  // The file size limit makes every write past it fail, for root as for anyone.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = NewRecord().Save(RecordPath());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadFileText(U(RecordPath())), oldText_);
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"resumer.xml", "test.log"}));
}

TEST_F(ResumerSaveTest, ReplacementKeepsTheEarlierPermissions) {
  fs::permissions(U(RecordPath()),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(NewRecord().Save(RecordPath()));
  EXPECT_EQ(fs::status(U(RecordPath())).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(ResumerInfo::Load(RecordPath()).GetEntries().size(), 200u);
}

TEST(ResumerNames, NamesThatLinuxHoldsAsTheyAre) {
  const NameCase cases[] = {
      {"http://h/...", "..."},
      {"http://h/.. ", ".. "},
      {"http://h/C:game.exe", "C:game.exe"},
      {"http://h/a%3Ab", "a:b"},
      {"http://h/nul.txt", "nul.txt"},
  };
  for (const NameCase& c : cases) ExpectFileName(c);
}

}  // namespace
