/*
 * Tests for ResumerInfo, the record of a download that is saved, loaded and checked at start-up.
 * Save must write the fixture format exactly and replace the earlier file whole, leaving no
 * temporary file, while Load reads leniently and throws std::runtime_error carrying the reason.
 * Check loads the stored record, compares it with the configured file list and the files in the
 * download folder, and returns either the resumable stored record or a fresh one built from the
 * configuration, with one logged line on refusal. Because the log accumulates, each test notes its
 * length before calling and compares only the lines added after.
 */
#include "config/ResumerInfo.h"

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ResumerTestSupport.h"

namespace {

using namespace resumer_test;

// ---------------------------------------------------------------------------------------------
// Saving and loading

TEST_F(ResumerTest, SaveWritesTheFormatExactly) {
  // The second entry holds a percent escape in its URL and quotes in its group, so the exact
  // comparison below also fixes escaping, attribute order and spacing; any change to how Save
  // writes text breaks it.
  ResumerInfo record(FileList{
      Config("http://files.test/a/client.zip", "1000", "base", "client"),
      Config("http://files.test/b/data%20pack.z01", "9223372036854775807", "extra \"x\"", "")});
  // The ampersand in the folder makes the saved text depend on XML escaping of element content.
  record.SetDownloadDir("/games/lanternfly & co");
  record.GetEntries()[0].SetFileSize(1000);
  record.GetEntries()[0].SetDownloadedSize(400);
  // Only the file size is set here, so the second entry's downloaded count stays at the zero a
  // fresh entry starts with.
  record.GetEntries()[1].SetFileSize(INT64_MAX);

  ASSERT_TRUE(record.Save(RecordPath()));
  EXPECT_EQ(ReadFileText(U(RecordPath())), ReadFileText(kFixtures + "saved_format.xml"));
  // Save may use a temporary file, but none may remain: the folder holds only the record and the
  // fixture's log.
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"resumer.xml", "test.log"}));
}

TEST_F(ResumerTest, RoundTripKeepsEveryField) {
  // The folder mixes XML special characters, quotes and non-ASCII text, so the round trip covers
  // escaping and encoding both ways.
  const std::string folder = dir_.File("Spiele & <Dateien> \"ü\" 한국");
  ResumerInfo record(FileList{
      Config("http://files.test/one.zip", "12", "grp <&>\"\t", "id one"),
      Config("https://Files.Test/path/ZWEI.z01?token=a&b=c", "ABCdef", "", ""),
      Config("http://files.test/dir\\drei.bin", "0", "ä", "ß"),
  });
  record.SetDownloadDir(W(folder));
  // Pairs of {file size, downloaded count}; they reach the largest signed 64-bit value and its
  // neighbour to show both counts survive without loss.
  const uint64_t sizes[][2] = {{0, 0}, {INT64_MAX, INT64_MAX - 1}, {1234567890123, 42}};
  for (size_t i = 0; i < 3; ++i) {
    record.GetEntries()[i].SetFileSize(sizes[i][0]);
    record.GetEntries()[i].SetDownloadedSize(sizes[i][1]);
  }
  ASSERT_TRUE(record.Save(RecordPath()));

  const ResumerInfo loaded = ResumerInfo::Load(RecordPath());
  // Loading alone leaves the record not resumable, even though every field came back.
  EXPECT_FALSE(loaded.IsResumable());
  EXPECT_EQ(U(loaded.GetDownloadDir()), folder);
  ASSERT_EQ(loaded.GetEntries().size(), record.GetEntries().size());
  for (size_t i = 0; i < loaded.GetEntries().size(); ++i) {
    SCOPED_TRACE(i);
    const ResumeEntry& want = record.GetEntries()[i];
    const ResumeEntry& got = loaded.GetEntries()[i];
    EXPECT_EQ(U(got.GetGroup()), U(want.GetGroup()));
    EXPECT_EQ(U(got.GetId()), U(want.GetId()));
    EXPECT_EQ(U(got.GetUrl()), U(want.GetUrl()));
    EXPECT_EQ(U(got.GetHash()), U(want.GetHash()));
    EXPECT_EQ(got.GetFileSize(), want.GetFileSize());
    EXPECT_EQ(got.GetDownloadedSize(), want.GetDownloadedSize());
    EXPECT_EQ(U(got.GetLocalPath()), U(want.GetLocalPath()));
  }
  // The local path comes from the folder plus the URL's last segment: the query after "ZWEI.z01"
  // is dropped, and in the next line the backslash in "dir\drei.bin" counts as a separator,
  // leaving "drei.bin".
  EXPECT_EQ(U(loaded.GetEntries()[1].GetLocalPath()), folder + NativePath("/ZWEI.z01"));
  EXPECT_EQ(U(loaded.GetEntries()[2].GetLocalPath()), folder + NativePath("/drei.bin"));
}

// Fifty entries and a long folder make the first file far longer than the second, so any tail left
// by an in-place overwrite would show up in the load below.
TEST_F(ResumerTest, SaveReplacesALongerEarlierRecordWhole) {
  ResumerInfo big(FileList(50, Config("http://files.test/some/long/name/file.zip", "123456")));
  big.SetDownloadDir(W(dir_.File("a folder with a rather long name")));
  ASSERT_TRUE(big.Save(RecordPath()));

  ResumerInfo small(FileList{Config("http://files.test/x.zip", "1")});
  ASSERT_TRUE(small.Save(RecordPath()));
  const ResumerInfo loaded = ResumerInfo::Load(RecordPath());
  ASSERT_EQ(loaded.GetEntries().size(), 1u);
  EXPECT_EQ(U(loaded.GetEntries()[0].GetUrl()), "http://files.test/x.zip");
  // The small record never got a folder, so the empty folder shows nothing of the earlier record
  // survived.
  EXPECT_EQ(loaded.GetDownloadDir(), wxString());
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"resumer.xml", "test.log"}));
}

// The lenient fixture holds values that cannot be read; Load keeps each entry and turns each bad
// field into an empty string or zero instead of failing.
TEST_F(ResumerTest, LoadReadsLeniently) {
  const ResumerInfo loaded = ResumerInfo::Load(W(kFixtures + "lenient.xml"));
  EXPECT_EQ(U(loaded.GetDownloadDir()), "/srv/games");

  struct Row {
    const char* url;
    const char* group;
    const char* id;
    const char* hash;
    uint64_t fileSize;
    uint64_t downloaded;
  };
  const Row rows[] = {
      {"http://files.test/one.zip", "G", "one", "11", 12, 7},
      {"http://files.test/two.zip", "", "", "", 0, 0},
      {"http://files.test/three.zip", "", "", "3", 0, 0},  // negative; above 2^64
      {"http://files.test/four.zip", "", "", "4", 0, 0},   // 2^63; a sign is no digit
      {"http://files.test/five.zip", "", "", "5", 0, 0},   // attribute names are exact
  };
  // Five rows: one fully read, one with nothing but a URL, and three whose numbers are out of
  // range, signed, or under attribute names in the wrong case, all of which give zero.
  ASSERT_EQ(loaded.GetEntries().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].url);
    const ResumeEntry& e = loaded.GetEntries()[i];
    EXPECT_EQ(U(e.GetUrl()), rows[i].url);
    EXPECT_EQ(U(e.GetGroup()), rows[i].group);
    EXPECT_EQ(U(e.GetId()), rows[i].id);
    EXPECT_EQ(U(e.GetHash()), rows[i].hash);
    EXPECT_EQ(e.GetFileSize(), rows[i].fileSize);
    EXPECT_EQ(e.GetDownloadedSize(), rows[i].downloaded);
  }
}

TEST_F(ResumerTest, FolderGivesLocalPathsOnlyToEntriesPresentOrAddedAfterIt) {
  // The folder comes after the first entry here; every entry ends up with its path.
  const std::string xml =
      "<resume><resume_file url='http://files.test/a.zip'/><download_dir>/d</download_dir>"
      "<resume_file url='http://files.test/b.zip'/></resume>";
  // The download_dir element comes between the two entries, testing that its position in the
  // document does not matter.
  const ResumerInfo loaded = ResumerInfo::Load(W(dir_.Write("r.xml", xml)));
  ASSERT_EQ(loaded.GetEntries().size(), 2u);
  // The entry read before the folder still gets folder + separator + "a.zip", so the folder is
  // applied to entries read earlier as well.
  EXPECT_EQ(U(loaded.GetEntries()[0].GetLocalPath()), "/d" + NativePath("/a.zip"));
  EXPECT_EQ(U(loaded.GetEntries()[1].GetLocalPath()), "/d" + NativePath("/b.zip"));
}

// A missing file fails with kCannotOpen; every malformed document, whether not XML, empty, cut
// short, with two roots or an entity expansion, fails with kBadXml.
TEST_F(ResumerTest, LoadFailuresCarryTheirReason) {
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {dir_.File("missing.xml"), LoadError(resumer_messages::kCannotOpen)},
      {kFixtures + "not_xml.txt", LoadError(resumer_messages::kBadXml)},
      {kFixtures + "empty.xml", LoadError(resumer_messages::kBadXml)},
      {kFixtures + "truncated.xml", LoadError(resumer_messages::kBadXml)},
      {kFixtures + "two_roots.xml", LoadError(resumer_messages::kBadXml)},
      {kFixtures + "entity_bomb.xml", LoadError(resumer_messages::kBadXml)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      ResumerInfo::Load(W(c.path));
      // Reached only when Load returned normally, which counts as a failure of the case.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The start-up check

TEST_F(ResumerTest, CheckAgainstConfigurationAndDisk) {
  const std::string kA = "http://files.test/a/alpha.zip";
  const std::string kB = "http://files.test/b/beta.z01";
  const std::string kC = "http://files.test/c/gamma.bin";
  const std::string folder = dir_.File("games");

  // stored lists {url, hash, downloaded[, group, id]}; config lists Config(url, hash[, group,
  // id]). A case with a non-empty line expects refusal with exactly that logged reason.
  struct Case {
    const char* name;
    std::string recordFolder;
    std::vector<StoredFile> stored;
    FileList config;
    std::map<std::string, size_t> onDisk;  // file name in the folder → size
    std::string line;                      // empty: resumable, no line
    std::vector<uint64_t> downloaded;      // of the result, in its order
    std::vector<std::string> urls;         // of the result, in its order
  };
  // clang-format off
  const Case cases[] = {
      {"matching record", folder, {{kA, "1000", "1000"}, {kB, "50", "20"}}, {Config(kA, "1000"), Config(kB, "50")}, {{"alpha.zip", 1000}, {"beta.z01", 20}}, "", {1000, 20}, {kA, kB}},
      {"other order keeps the stored order", folder, {{kB, "50", "20"}, {kA, "1000", "1000"}}, {Config(kA, "1000"), Config(kB, "50")}, {{"alpha.zip", 1000}, {"beta.z01", 20}}, "", {20, 1000}, {kB, kA}},
      {"letter case of url and hash", folder, {{"HTTP://FILES.TEST/a/alpha.zip", "ABC", "7"}}, {Config(kA, "abc")}, {{"alpha.zip", 7}}, "", {7}, {"HTTP://FILES.TEST/a/alpha.zip"}},
      {"group and id are not compared", folder, {{kA, "1", "1", "old", "old"}}, {Config(kA, "1", "new", "new")}, {{"alpha.zip", 1}}, "", {1}, {kA}},
      {"deleted file starts again", folder, {{kA, "1000", "1000"}, {kB, "50", "20"}}, {Config(kA, "1000"), Config(kB, "50")}, {{"alpha.zip", 1000}}, "", {1000, 0}, {kA, kB}},
      {"one more configured file", folder, {{kA, "1000", "0"}}, {Config(kA, "1000"), Config(kC, "5")}, {}, resumer_messages::kInconsistent, {0, 0}, {kA, kC}},
      {"one configured file fewer", folder, {{kA, "1000", "0"}, {kC, "5", "0"}}, {Config(kA, "1000")}, {}, resumer_messages::kInconsistent, {0}, {kA}},
      {"other url", folder, {{kA, "1000", "0"}}, {Config(kC, "1000")}, {}, resumer_messages::kInconsistent, {0}, {kC}},
      {"other hash", folder, {{kA, "1000", "0"}}, {Config(kA, "1001")}, {}, resumer_messages::kInconsistent, {0}, {kA}},
      {"size on disk differs", folder, {{kA, "1000", "1000"}, {kB, "50", "20"}}, {Config(kA, "1000"), Config(kB, "50")}, {{"alpha.zip", 1000}, {"beta.z01", 19}}, resumer_messages::kInvalid, {0, 0}, {kA, kB}},
      // Bytes past the count came after the last record: cut off.
      {"partial file of 1000 counted as 900", folder, {{kA, "1000", "900"}}, {Config(kA, "1000")}, {{"alpha.zip", 1000}}, "", {900}, {kA}},
      {"longer file beside a shorter one", folder, {{kA, "1000", "900"}, {kB, "50", "20"}}, {Config(kA, "1000"), Config(kB, "50")}, {{"alpha.zip", 1000}, {"beta.z01", 19}}, resumer_messages::kInvalid, {0, 0}, {kA, kB}},
      {"folder missing", dir_.File("nowhere"), {{kA, "1", "0"}}, {Config(kA, "1")}, {}, resumer_messages::kInvalid, {0}, {kA}},
      {"folder is a file", dir_.File("test.log"), {{kA, "1", "0"}}, {Config(kA, "1")}, {}, resumer_messages::kInvalid, {0}, {kA}},
      {"no folder", "", {{kA, "1", "0"}}, {Config(kA, "1")}, {}, resumer_messages::kInvalid, {0}, {kA}},
  };
  // clang-format on

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder so files written by earlier cases cannot change the
    // sizes found on disk.
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& [name, size] : c.onDisk) dir_.Write("games/" + name, std::string(size, 'x'));
    dir_.Write("resumer.xml", RecordXml(c.recordFolder, c.stored));
    // Lines logged by earlier cases are still in the log, so only those after this count are
    // compared.
    const size_t linesBefore = LogLines().size();

    // In the resumable cases the result keeps the stored order and URL spelling, and a file
    // missing from disk restarts at zero. In refused cases it follows the configuration with all
    // counts zero.
    const ResumerInfo result = ResumerInfo::Check(c.config, RecordPath());

    std::vector<std::string> newLines = LogLines();
    newLines.erase(newLines.begin(), newLines.begin() + linesBefore);
    if (c.line.empty()) {
      EXPECT_TRUE(result.IsResumable());
      // The streamed message is evaluated only when the expectation fails, that is when a line
      // exists, so front() is never called on an empty vector.
      EXPECT_TRUE(newLines.empty()) << newLines.front();
      EXPECT_EQ(U(result.GetDownloadDir()), c.recordFolder);
    } else {
      EXPECT_FALSE(result.IsResumable());
      EXPECT_EQ(newLines, std::vector<std::string>{CheckLine(c.line)});
      // A refused record gives no folder, even when the stored one existed.
      EXPECT_EQ(result.GetDownloadDir(), wxString());
    }
    std::vector<uint64_t> downloaded;
    std::vector<std::string> urls;
    for (const ResumeEntry& e : result.GetEntries()) {
      downloaded.push_back(e.GetDownloadedSize());
      urls.push_back(U(e.GetUrl()));
    }
    EXPECT_EQ(downloaded, c.downloaded);
    EXPECT_EQ(urls, c.urls);
    // A resumable record's files hold their counts; a refused record's files are left alone.
    for (const auto& [name, size] : c.onDisk) {
      // Built the same way as the entries' local paths, so the comparison with GetLocalPath below
      // matches.
      const std::string path = folder + NativePath("/") + name;
      uint64_t want = size;
      for (const ResumeEntry& e : result.GetEntries()) {
        // For "partial file of 1000 counted as 900" want becomes 900, so the file must have been
        // cut from 1000 bytes to 900; when refused, want stays at the size written, showing the
        // file was left alone.
        if (c.line.empty() && U(e.GetLocalPath()) == path) want = e.GetDownloadedSize();
      }
      EXPECT_EQ(fs::file_size(path), want) << name;
    }
    // The check only reads: the record stays on disk as it was.
    EXPECT_EQ(ReadFileText(U(RecordPath())), RecordXml(c.recordFolder, c.stored));
  }
}

// When the record cannot be used, the result is a fresh record: the configured groups, ids and
// hashes, zero sizes and no local paths.
TEST_F(ResumerTest, CheckFallsBackOnUnusableRecordFiles) {
  const FileList config{Config("http://files.test/a.zip", "1", "grp", "id"),
                        Config("http://files.test/b.zip", "2")};
  struct Case {
    const char* name;
    std::string recordPath;
    std::string line;
  };
  // A non-empty folder named like a record: Check logs kFileNotFound for it, as for a missing
  // file, rather than the kCannotOpen that Load gives.
  fs::create_directories(dir_.Path() / "dir.xml" / "inner");
  // The lenient fixture does parse, but its five entries do not match the two configured ones,
  // hence kInconsistent instead of an XML error.
  const Case cases[] = {
      {"no record", dir_.File("none.xml"), resumer_messages::kFileNotFound},
      {"a folder in its place", dir_.File("dir.xml"), resumer_messages::kFileNotFound},
      {"not XML", kFixtures + "not_xml.txt", LoadError(resumer_messages::kBadXml)},
      {"empty", kFixtures + "empty.xml", LoadError(resumer_messages::kBadXml)},
      {"truncated", kFixtures + "truncated.xml", LoadError(resumer_messages::kBadXml)},
      {"entity expansion", kFixtures + "entity_bomb.xml", LoadError(resumer_messages::kBadXml)},
      {"garbage values", kFixtures + "lenient.xml", resumer_messages::kInconsistent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t linesBefore = LogLines().size();
    const ResumerInfo result = ResumerInfo::Check(config, W(c.recordPath));
    std::vector<std::string> newLines = LogLines();
    newLines.erase(newLines.begin(), newLines.begin() + linesBefore);
    EXPECT_EQ(newLines, std::vector<std::string>{CheckLine(c.line)});
    EXPECT_FALSE(result.IsResumable());
    EXPECT_EQ(result.GetDownloadDir(), wxString());
    ASSERT_EQ(result.GetEntries().size(), 2u);
    EXPECT_EQ(U(result.GetEntries()[0].GetGroup()), "grp");
    EXPECT_EQ(U(result.GetEntries()[0].GetId()), "id");
    EXPECT_EQ(U(result.GetEntries()[1].GetHash()), "2");
    for (const ResumeEntry& e : result.GetEntries()) {
      EXPECT_EQ(e.GetFileSize(), 0u);
      EXPECT_EQ(e.GetDownloadedSize(), 0u);
      EXPECT_EQ(e.GetLocalPath(), wxString());
    }
  }
}

TEST_F(ResumerTest, HostileRecordsNeverCrashTheCheck) {
  const FileList config{Config("http://files.test/a.zip", "1")};
  // One million unclosed elements; the closed variant below must parse without the nesting depth
  // causing a crash, then fail only on comparison.
  std::string deep = "<?xml version=\"1.0\"?><resume>";
  for (int i = 0; i < 1000000; ++i) deep += "<a>";
  std::string deepClosed = deep;
  for (int i = 0; i < 1000000; ++i) deepClosed += "</a>";
  deepClosed += "</resume>";
  std::string binary;
  // 4096 arbitrary bytes that do not form an XML document.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) % 256));
  std::string manyEntries = "<resume><download_dir>/nowhere</download_dir>";
  // 20000 identical entries against one configured file: the parser must cope and the count
  // mismatch gives kInconsistent.
  for (int i = 0; i < 20000; ++i) manyEntries += "<resume_file url='http://h/a.zip' hash='1'/>";
  manyEntries += "</resume>";

  struct Case {
    const char* name;
    std::string content;
    std::string line;
  };
  // clang-format off
  const Case cases[] = {
      {"deep nesting, unclosed", deep, LoadError(resumer_messages::kBadXml)},
      {"deep nesting, closed", deepClosed, resumer_messages::kInconsistent},
      {"binary", binary, LoadError(resumer_messages::kBadXml)},
      {"NUL inside", std::string("<resume>\0</resume>", 18), LoadError(resumer_messages::kBadXml)},
      {"many entries", manyEntries, resumer_messages::kInconsistent},
      {"undeclared encoding", "<?xml version='1.0' encoding='x-none'?><resume/>", LoadError(resumer_messages::kBadXml)},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir_.Write("resumer.xml", c.content);
    const size_t linesBefore = LogLines().size();
    const ResumerInfo result = ResumerInfo::Check(config, RecordPath());
    std::vector<std::string> newLines = LogLines();
    newLines.erase(newLines.begin(), newLines.begin() + linesBefore);
    EXPECT_EQ(newLines, std::vector<std::string>{CheckLine(c.line)});
    EXPECT_FALSE(result.IsResumable());
    // Whatever the record held, the result carries exactly the one configured entry.
    EXPECT_EQ(result.GetEntries().size(), 1u);
  }
}

// ---------------------------------------------------------------------------------------------
// File names taken from URLs

TEST(ResumerNames, LastPathSegmentDecodedIsTheName) {
  // The name is the last segment of the path, without query or fragment, percent-decoded once;
  // refused only when it would not be a file inside the folder (or is no UTF-8).
  const std::string longest(255, 'n');
  // Worked cases: "a/../../x" gives "x" because only the last segment counts, "%252e%252e" decodes
  // once to the harmless "%2e%2e", but "%2e%2e" decodes to ".." and is refused. 255 characters
  // pass, 256 do not; an encoded slash or backslash, a control character or "%FF" (no UTF-8) gives
  // the empty name; "%zz%2" holds no valid escape and stays as written.
  const NameCase cases[] = {
      {"http://h/dir/game.zip", "game.zip"},
      {"game.zip", "game.zip"},
      {"http://h/a/../../x", "x"},
      {"http://h/a\\..\\..\\x", "x"},
      {"http://h/Game%20Setup.exe", "Game Setup.exe"},
      {"http://h/game.zip?v=2", "game.zip"},
      {"http://h/game.zip#part", "game.zip"},
      {"http://h/game.zip?X-Amz-Credential=AK%2F20261215%2Fs3&X-Amz-Signature=a:b#f", "game.zip"},
      {"http://h/x?up=/..", "x"},
      {"http://h/.hidden", ".hidden"},
      {"http://h/..a", "..a"},
      {"http://h/%zz%2", "%zz%2"},
      {"http://h/\xed\x95\x9c\xea\xb8\x80.zip", "\xed\x95\x9c\xea\xb8\x80.zip"},
      {"http://h/%ED%95%9C.zip", "\xed\x95\x9c.zip"},
      {"http://h/%252e%252e", "%2e%2e"},
      {"http://h/a%255Cb", "a%5Cb"},
      {"http://h/" + longest, longest},
      {"http://h/" + longest + "n", ""},
      {"http://h", ""},
      {"http://h?file=game.zip", ""},
      {"", ""},
      {"http://h/", ""},
      {"http://h/dir/?file=game.zip", ""},
      {"http://h/dir/#game.zip", ""},
      {"http://h/dir\\", ""},
      {"http://h/.", ""},
      {"http://h/..", ""},
      {"http://h/a\\..", ""},
      {"http://h/%2e%2e", ""},
      {"http://h/%2E.", ""},
      {"http://h/a%2Fb", ""},
      {"http://h/a%2fb", ""},
      {"http://h/..%2F..%2Fetc", ""},
      {"http://h/a%5Cb", ""},
      {"http://h/x%00.zip", ""},
      {"http://h/x%0A.zip", ""},
      {"http://h/tab\tname", ""},
      {"http://h/%FF.zip", ""},
  };
  for (const NameCase& c : cases) ExpectFileName(c);
  // The NUL is appended as a character because a string literal would end at it; a NUL before
  // "/.." and a NUL after ".." are both refused.
  wxString withNul = "http://h/ok";
  withNul += wxUniChar(0);
  withNul += "/..";
  EXPECT_EQ(ResumerInfo::FileNameOfUrl(withNul), wxString());
  withNul = "http://h/..";
  withNul += wxUniChar(0);
  EXPECT_EQ(ResumerInfo::FileNameOfUrl(withNul), wxString());
}

// URLs whose name is refused are dropped from the record, each with one error line made of the
// error tag, kUnsafeName and the URL.
TEST_F(ResumerTest, EntriesWithUnsafeNamesAreRefusedWithAnError) {
  const std::string unsafe[] = {"http://h/", "http://h/..", "http://h/%2e%2e", "http://h/a%2Fb"};
  FileList config{Config("http://h/good.zip", "1")};
  for (const std::string& url : unsafe) config.push_back(Config(url, "1"));

  ResumerInfo fresh(config);
  ASSERT_EQ(fresh.GetEntries().size(), 1u);
  EXPECT_EQ(U(fresh.GetEntries()[0].GetUrl()), "http://h/good.zip");
  std::vector<std::string> expected;
  for (const std::string& url : unsafe) {
    expected.push_back(std::string(lf::log_line::kErrorTag) + resumer_messages::kUnsafeName + url);
  }
  EXPECT_EQ(LogLines(), expected);
  // A dropped entry cannot be found, so later code cannot act on it.
  EXPECT_EQ(fresh.FindByUrl("http://h/.."), nullptr);

  // A stored record naming such a file gets the same treatment, so nothing ever looks at
  // or writes to a path outside the folder; the rest of the record still resumes.
  const std::string folder = dir_.File("games");
  fs::create_directories(folder);
  dir_.Write("games/good.zip", "x");
  std::vector<StoredFile> stored{{"http://h/good.zip", "1", "1"}};
  for (const std::string& url : unsafe) stored.push_back({url, "1", "0"});
  // The stored record lists the same four unsafe URLs beside one good one; once they are dropped
  // on both sides, one entry remains on each, so the counts match and the check passes.
  dir_.Write("resumer.xml", RecordXml(folder, stored));

  const ResumerInfo result = ResumerInfo::Check(config, RecordPath());
  EXPECT_TRUE(result.IsResumable());
  ASSERT_EQ(result.GetEntries().size(), 1u);
  EXPECT_EQ(U(result.GetEntries()[0].GetLocalPath()), folder + NativePath("/good.zip"));
  EXPECT_EQ(result.GetEntries()[0].GetDownloadedSize(), 1u);
  // Refused once in the configuration, once in the record.
  EXPECT_EQ(LogLines().size(), 3 * std::size(unsafe)) << testing::PrintToString(LogLines());
}

// ---------------------------------------------------------------------------------------------
// Folder and look-up

TEST(ResumerRecord, SetDownloadDirRecomputesEveryLocalPath) {
  ResumerInfo record(FileList{Config("http://h/a/one.zip", "1"), Config("http://h/two.z01", "2")});
  // Without a folder an entry has no local path at all.
  EXPECT_EQ(record.GetEntries()[0].GetLocalPath(), wxString());

  // A folder keeps its separator at the end; the one added is the system's own.
  const std::string sep = NativePath("/");
  // Pairs of folder and expected first local path; a trailing separator is not doubled.
  const std::pair<std::string, std::string> cases[] = {
      {"/games", "/games" + sep + "one.zip"},
      {"/games" + sep, "/games" + sep + "one.zip"},
      {"relative dir", "relative dir" + sep + "one.zip"},
      {"", ""},  // no folder is no path, never a name relative to the working folder
  };
  for (const auto& [folder, path] : cases) {
    SCOPED_TRACE(folder);
    record.SetDownloadDir(W(folder));
    EXPECT_EQ(U(record.GetDownloadDir()), folder);
    EXPECT_EQ(U(record.GetEntries()[0].GetLocalPath()), path);
  }
  record.SetDownloadDir("/x");
  // Setting the folder again recomputes the second entry too, from its own URL.
  EXPECT_EQ(U(record.GetEntries()[1].GetLocalPath()), "/x" + sep + "two.z01");
}

// FindByUrl compares without regard to letter case and returns the first match, so "second" is
// never found by this URL.
TEST(ResumerRecord, FindByUrlIgnoresCaseAndTakesTheFirst) {
  ResumerInfo record(FileList{Config("http://h/a.zip", "1", "first"),
                              Config("HTTP://H/A.ZIP", "2", "second"),
                              Config("http://h/b.zip", "3")});
  ASSERT_NE(record.FindByUrl("Http://H/a.Zip"), nullptr);
  EXPECT_EQ(U(record.FindByUrl("Http://H/a.Zip")->GetGroup()), "first");
  EXPECT_EQ(U(record.FindByUrl("http://h/b.zip")->GetHash()), "3");
  // Surrounding spaces are not trimmed: the trailing space makes the URL differ.
  EXPECT_EQ(record.FindByUrl("http://h/b.zip "), nullptr);
  EXPECT_EQ(record.FindByUrl("http://h/c.zip"), nullptr);

  // The returned pointer refers to the entry held by the record, so the change shows in
  // GetEntries; the const overload sees it as well.
  record.FindByUrl("http://h/B.ZIP")->SetDownloadedSize(77);
  EXPECT_EQ(record.GetEntries()[2].GetDownloadedSize(), 77u);
  const ResumerInfo& constRecord = record;
  EXPECT_EQ(constRecord.FindByUrl("http://h/b.zip")->GetDownloadedSize(), 77u);
}

// The fresh record keeps the configured order ("2.zip" before "1.zip") rather than sorting, and
// starts with zero sizes and no folder.
TEST(ResumerRecord, FreshRecordFollowsTheConfiguration) {
  const FileList config{Config("http://h/2.zip", "20", "g2", "i2"),
                        Config("http://h/1.zip", "10", "g1", "i1")};
  const ResumerInfo fresh(config);
  EXPECT_FALSE(fresh.IsResumable());
  EXPECT_EQ(fresh.GetDownloadDir(), wxString());
  ASSERT_EQ(fresh.GetEntries().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const ResumeEntry& e = fresh.GetEntries()[i];
    EXPECT_EQ(e.GetUrl(), config[i].url);
    EXPECT_EQ(e.GetGroup(), config[i].group);
    EXPECT_EQ(e.GetId(), config[i].id);
    EXPECT_EQ(e.GetHash(), config[i].hash);
    EXPECT_EQ(e.GetFileSize(), 0u);
    EXPECT_EQ(e.GetDownloadedSize(), 0u);
  }
}

TEST_F(ResumerSaveTest, FailedRenameLeavesTheTargetAndNoTemporaryFile) {
  // A folder that holds something cannot be renamed over.
  fs::create_directories(dir_.Path() / "busy.xml" / "keep");
  EXPECT_FALSE(NewRecord().Save(W(dir_.File("busy.xml"))));
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "busy.xml" / "keep"));
  EXPECT_EQ(FilesIn(dir_.Path()),
            (std::vector<std::string>{"busy.xml", "resumer.xml", "test.log"}));
  // After the failed save the folder holds exactly the non-empty folder, the earlier record and
  // the log, and the earlier record's text is unchanged.
  EXPECT_EQ(ReadFileText(U(RecordPath())), oldText_);
}

TEST_F(ResumerSaveTest, MissingFolderFails) {
  // A missing parent folder and an empty path both make Save return false without leaving any file
  // behind.
  EXPECT_FALSE(NewRecord().Save(W(dir_.File("no/such/folder/resumer.xml"))));
  EXPECT_FALSE(NewRecord().Save(wxString()));
  EXPECT_EQ(FilesIn(dir_.Path()), (std::vector<std::string>{"resumer.xml", "test.log"}));
}

}  // namespace
