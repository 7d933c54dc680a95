// The extraction worker's cases that are Linux's by nature, and how archives are made on Linux:
// with the real tools (Info-ZIP's zip, Python's zipfile, split) as child processes.
// - modes and the umask, and symbolic links made by the archive or already in the folder, are
//   what these cases check; Windows has its own cases for links and modes
//   (UncompressThread_win_test.cpp);
// - a write that fails is made with the process's file size limit;
// - the descriptors and threads left behind are counted through /proc.
#include "UncompressThread_test.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FindProgram.h"
#include "ProcessResources.h"

namespace uncompress_test {

using test_support::ChildProcess;
using test_support::FindProgram;
using test_support::ProcessResources;

namespace {

// Runs the tool with the given arguments as a child process in workDir and waits up to five
// minutes for it. A run counts as good only when Wait yields an exit code and that code is 0; if
// Wait gives no code, the run is a failure.
bool RunTool(const std::vector<std::string>& argv, const std::string& workDir = {}) {
  ChildProcess child(argv, {}, workDir);
  const auto code = child.Wait(std::chrono::minutes(5));
  return code && *code == 0;
}

}  // namespace

// Checks the names in order and stops at the first one FindProgram cannot locate. That name is
// left in missing_ and false is returned, so later names are never looked up.
bool UncompressTest::HaveTools(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (FindProgram(name).empty()) {
      missing_ = name;
      return false;
    }
  }
  return true;
}

// Each call writes the tree into a new folder, numbered by incrementing sources_, so two calls in
// one test never mix their files. zip is run inside that folder on ".", so the stored names are
// relative to the tree, such as "a/b/c.txt", and options goes to zip as a single argument, such as
// "-rq9".
bool UncompressTest::ZipTree(const std::map<std::string, std::string>& tree,
                             const std::string& archive, const std::string& options) {
  const fs::path source = dir_.Path() / ("source-" + std::to_string(++sources_));
  fs::create_directories(source);
  WriteTree(source, tree);
  return RunTool({FindProgram("zip"), options, archive, "."}, source.string());
}

// Builds a JSON array with one object per entry, holding its name and text. The extra text is
// pasted in unchanged as further members, so it must already be valid JSON member text, such as
// "\"zip64\": true". The layout is written to a numbered file in dir_, and make_zip.py is given
// the archive path and the layout path.
bool UncompressTest::PyZip(const std::vector<ZipEntry>& entries, const std::string& archive) {
  std::string json = "[";
  for (const ZipEntry& e : entries) {
    // A size above 1 means the array holds more than "[", so an object is already written and a
    // separator is needed before the next one.
    if (json.size() > 1) json += ",\n";
    json += "{\"name\": " + JsonString(e.name) + ", \"text\": " + JsonString(e.text);
    if (!e.extra.empty()) json += ", " + e.extra;
    json += "}";
  }
  json += "]";
  const std::string layout = dir_.Write("layout-" + std::to_string(++sources_) + ".json", json);
  return RunTool(
      {FindProgram("python3"), std::string(LF_FIXTURES_DIR) + "/make_zip.py", archive, layout});
}

// split cuts the file into three pieces with three-digit numeric suffixes starting at 1. A prefix
// of "x.zip." therefore gives x.zip.001, x.zip.002 and x.zip.003.
bool UncompressTest::SplitInThree(const std::string& whole, const std::string& prefix) {
  return RunTool(
      {FindProgram("split"), "-n", "3", "-d", "-a", "3", "--numeric-suffixes=1", whole, prefix});
}

namespace {

// Each name in the archive clashes with something already in dest_: a longer regular file, a
// symbolic link to outside/victim, and a hard link to the same file. Extraction must replace each
// of these rather than write through it, so outside/victim must still hold "keep me" afterwards.
TEST_F(UncompressTest, ExistingFilesAndLinksAreReplacedNotFollowed) {
  REQUIRE_TOOLS("zip");
  const fs::path outside = MakeOutside(true);
  const std::string archive = dir_.File("r.zip");
  ASSERT_TRUE(
      ZipTree({{"a/b/c.txt", "new"}, {"link", "file, not link"}, {"hard", "new hard"}}, archive));
  WriteTree(dest_, {{"a/b/c.txt", "old and longer"}});
  fs::create_symlink(outside / "victim", dest_ / "link");
  fs::create_hard_link(outside / "victim", dest_ / "hard");
  // The archive is extracted from inside dest_. The expected tree has no r.zip, so a successful
  // run must also delete it.
  fs::copy_file(archive, dest_ / "r.zip");

  const auto events = Extract({(dest_ / "r.zip").string()});

  ExpectCompleted(events, kStartText);
  EXPECT_EQ(TreeOf(dest_), (std::map<std::string, std::string>{{"a/", ""},
                                                               {"a/b/", ""},
                                                               {"a/b/c.txt", "new"},
                                                               {"link", "file, not link"},
                                                               {"hard", "new hard"}}));
  EXPECT_EQ(ReadFileText((outside / "victim").string()), "keep me");
}

// dest_/data is a symbolic link to a folder outside. The entry data/x.txt must not be written
// through it: making the folder fails with ENOTDIR, both for "data/" and for the entry below it.
// Because the run fails, the archive stays.
TEST_F(UncompressTest, LinkAlreadyInTheFolderIsNotFollowed) {
  REQUIRE_TOOLS("zip");
  const fs::path outside = MakeOutside(false);
  fs::create_directory_symlink(outside, dest_ / "data");
  const std::string archive = (dest_ / "d.zip").string();
  ASSERT_TRUE(ZipTree({{"data/x.txt", "x"}}, archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, msg::kFailedKey);
  EXPECT_EQ(TreeOf(outside), (std::map<std::string, std::string>{}));
  EXPECT_TRUE(fs::exists(archive));
  ExpectLinesStartWith(Errors(),
                       {msg::EntryLine(msg::kMakeDir, "data/", std::strerror(ENOTDIR)),
                        msg::EntryLine(msg::kMakeDir, "data/x.txt", std::strerror(ENOTDIR))});
}

TEST_F(UncompressTest, WriteThatFailsKeepsTheArchive) {
  REQUIRE_TOOLS("zip");
  const std::string archive = (dest_ / "w.zip").string();
  // Two MiB of text at the highest compression level. The next line checks that the archive itself
  // is under the 1 MiB limit set below, so only the extracted file can cross that limit.
  ASSERT_TRUE(ZipTree({{"big.bin", TextBytes(2 << 20, 5)}}, archive, "-rq9"));
  ASSERT_LT(fs::file_size(archive), 1u << 20);

  // The file size limit makes writes past 1 MiB fail as a full disk would, for this process.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 1 << 20;
  // SIGXFSZ is ignored before the limit is lowered. A write past the limit then fails with EFBIG
  // instead of the signal ending the test process.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const auto events = Extract({archive});
  // The limit and the signal handler are restored straight after Extract, so the checks below and
  // later tests write without the limit.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  ExpectCompleted(events, msg::kFailedKey);
  EXPECT_TRUE(fs::exists(archive));
  ExpectLinesStartWith(Errors(),
                       {msg::EntryLine(msg::kWriteFile, "big.bin", std::strerror(EFBIG))});
  EXPECT_FALSE(fs::exists(dest_ / "big.bin")) << "the partial file stays";
}

// ---------------------------------------------------------------------------------------------
// What an archive made on Unix says about its files

mode_t ModeOf(const fs::path& path) {
  // lstat describes a symbolic link itself rather than its target. Masking with 07777 keeps the
  // permission, set-id and sticky bits and drops the file type, so a file whose st_mode is 0100750
  // gives 0750.
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sets the process's umask until the object dies.
class ScopedUmask {
 public:
  // umask returns the mask it replaces; that mask is kept and put back by the destructor.
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

// One archiver under test: the name used for the trace, the programs that must be installed, and
// whether the test checks that lib/libfoo.so comes out as a symbolic link.
struct ArchiveTool {
  const char* name;
  std::vector<std::string> tools;
  bool keepsLinks;
  // The command that zips the folder "game" in the current folder into the archive.
  std::function<std::vector<std::string>(const std::string& archive)> command;
};

TEST_F(UncompressTest, ModesAndLinksOfAUnixGameSurviveRealTools) {
  const ArchiveTool tools[] = {
      {"Info-ZIP zip -r -y",
       {"zip"},
       true,
       [](const std::string& a) {
         return std::vector<std::string>{FindProgram("zip"), "-rqy", a, "game"};
       }},
      {"bsdtar",
       {"bsdtar"},
       true,
       [](const std::string& a) {
         return std::vector<std::string>{
             FindProgram("bsdtar"), "--format", "zip", "-cf", a, "game"};
       }},
      {"Python zipfile",
       {"python3"},
       false,
       [](const std::string& a) {
         return std::vector<std::string>{FindProgram("python3"), "-m", "zipfile", "-c", a, "game"};
       }},
  };
  // The kernel narrows every mode by the umask; 027 shows it on the group and others bits.
  const ScopedUmask mask(027);
  // A tool that is not installed is reported as a failure rather than a skip, and the loop goes on
  // to the next tool.
  for (const ArchiveTool& tool : tools) {
    SCOPED_TRACE(tool.name);
    bool present = true;
    for (const std::string& t : tool.tools) present = present && !FindProgram(t).empty();
    if (!present) {
      ADD_FAILURE() << tool.tools[0] << " is not installed (scripts/install-deps)";
      continue;
    }
    // Each tool gets its own source folder, so no file made for one tool is left over for the
    // next.
    const fs::path source = dir_.Path() / ("unix-" + std::to_string(++sources_));
    WriteTree(source, {{"game/run.sh", "#!/bin/sh\nexec ./bin/lanterngame\n"},
                       {"game/bin/lanterngame",
                        "\x7f"
                        "ELF not really"},
                       {"game/lib/libfoo.so.1", "library"},
                       {"game/data.txt", "data"},
                       {"game/saves/slot1", "save"},
                       {"game/setid", "set-id bits"},
                       {"game/shared/open", "for everyone"}});
    const fs::path game = source / "game";
    // With umask 027 in force, the expected extracted modes are the stored modes narrowed by the
    // mask. For example, 0755 becomes 0750, 0644 becomes 0640, 0700 and 0600 are unchanged, and
    // 0777 becomes 0750.
    fs::permissions(game / "run.sh", fs::perms(0755));
    fs::permissions(game / "bin/lanterngame", fs::perms(0755));
    fs::permissions(game / "data.txt", fs::perms(0644));
    fs::permissions(game / "saves", fs::perms(0700));
    fs::permissions(game / "saves/slot1", fs::perms(0600));
    // Sets the set-user-id, set-group-id and sticky bits on top of 0755. The checks below expect
    // 0750 for this file, so those three bits are dropped and the mask narrows the rest.
    ASSERT_EQ(::chmod((game / "setid").c_str(), 07755), 0);
    fs::permissions(game / "shared/open", fs::perms(0777));
    fs::create_symlink("libfoo.so.1", game / "lib/libfoo.so");
    // dest_ is emptied for each tool, so the previous tool's output and archive cannot satisfy
    // this tool's checks.
    fs::remove_all(dest_);
    fs::create_directories(dest_);
    const std::string archive = (dest_ / "game.zip").string();
    // The tool runs inside the source folder, so every name in the archive starts with "game/".
    ASSERT_TRUE(RunTool(tool.command(archive), source.string()));
    // The errors logged by earlier tools are counted first, so the check after Extract sees only
    // this tool's errors.
    const size_t errorsBefore = Errors().size();

    const auto events = Extract({archive});

    ExpectCompleted(events, kStartText);
    EXPECT_EQ(Errors().size(), errorsBefore);
    EXPECT_FALSE(fs::exists(archive));
    const fs::path out = dest_ / "game";
    EXPECT_EQ(ModeOf(out / "run.sh"), 0750u);
    EXPECT_EQ(ModeOf(out / "bin/lanterngame"), 0750u);
    EXPECT_EQ(ModeOf(out / "data.txt"), 0640u);
    EXPECT_EQ(ModeOf(out / "saves/slot1"), 0600u);
    EXPECT_EQ(ModeOf(out / "setid"), 0750u) << "set-id and sticky bits are never made";
    EXPECT_EQ(ModeOf(out / "shared/open"), 0750u);
    EXPECT_EQ(ModeOf(out / "saves"), 0700u);
    EXPECT_EQ(ModeOf(out / "shared"), 0750u);
    if (tool.keepsLinks) {
      EXPECT_TRUE(fs::is_symlink(out / "lib/libfoo.so"));
      EXPECT_EQ(fs::read_symlink(out / "lib/libfoo.so"), "libfoo.so.1");
      EXPECT_EQ(ReadFileText((out / "lib/libfoo.so").string()), "library");
    }
  }
}

// Entry 0 is marked as made on MS-DOS (create_system 0) and entry 1 as made on NTFS (create_system
// 11), and each carries a Unix mode anyway. Under umask 022 both come out as 0644, so the stored
// 104755 and 100700 are not used.
TEST_F(UncompressTest, ArchivesFromOtherSystemsGiveTheDefaultMode) {
  REQUIRE_TOOLS("python3");
  const ScopedUmask mask(022);
  const std::string archive = (dest_ / "dos.zip").string();
  ASSERT_TRUE(PyZip({{"fat.exe", "made on FAT", "\"create_system\": 0, \"mode\": \"104755\""},
                     {"ntfs.txt", "made on NTFS", "\"create_system\": 11, \"mode\": \"100700\""}},
                    archive));

  ExpectCompleted(Extract({archive}), kStartText);

  EXPECT_EQ(ModeOf(dest_ / "fat.exe"), 0644u);
  EXPECT_EQ(ModeOf(dest_ / "ntfs.txt"), 0644u);
}

// A link is made only if its target resolves inside the folder. For example, "via" goes through
// the earlier link "here" to real/../lib, which is lib, so it is made. "sneaky" resolves through
// here to ../outside, so it is passed over. The entry here/below.txt cannot be written because
// "here" is a link, which gives the failed status, yet the later after.txt is still extracted.
TEST_F(UncompressTest, LinksInsideAreMadeOthersArePassedOverAndNothingIsWrittenThroughOne) {
  REQUIRE_TOOLS("python3");
  const fs::path outside = MakeOutside(false);
  const std::string archive = (dest_ / "links.zip").string();
  ASSERT_TRUE(PyZip({{"real/file.txt", "real", ""},
                     LinkEntry("lib/libfoo.so", "libfoo.so.1"),  // dangles until the next entry
                     {"lib/libfoo.so.1", "library", ""},
                     LinkEntry("deep/er/up", "../../real/file.txt"),
                     LinkEntry("here", "real"),
                     LinkEntry("via", "here/../lib"),  // through a link made above
                     LinkEntry("abs", outside.string()),
                     LinkEntry("out", "../outside"),
                     LinkEntry("deep/er/out", "../../../outside"),
                     LinkEntry("sneaky", "here/../../outside"),  // out through "here"
                     LinkEntry("later", "soon/../.."),  // inside only while "soon" is no link
                     LinkEntry("soon", "."),
                     LinkEntry("../parent", "real"),
                     LinkEntry("here/file.txt", "x"),  // would be made inside "real"
                     {"here/below.txt", "through the link", ""},
                     {"after.txt", "after", ""}},
                    archive));

  const auto events = Extract({archive});

  ExpectCompleted(events, msg::kFailedKey);  // here/below.txt could not be written
  EXPECT_EQ(TreeOf(outside), (std::map<std::string, std::string>{}));
  EXPECT_FALSE(fs::exists(dest_ / "real/below.txt"));
  EXPECT_EQ(ReadFileText((dest_ / "real/file.txt").string()), "real");
  EXPECT_EQ(ReadFileText((dest_ / "lib/libfoo.so").string()), "library");
  EXPECT_EQ(ReadFileText((dest_ / "deep/er/up").string()), "real");
  EXPECT_EQ(ReadFileText((dest_ / "via/libfoo.so.1").string()), "library");
  EXPECT_EQ(fs::read_symlink(dest_ / "soon"), ".");
  EXPECT_EQ(ReadFileText((dest_ / "after.txt").string()), "after");
  // symlink_status does not follow links, so a link that was made but dangles would still count as
  // existing here.
  for (const char* passed : {"abs", "out", "deep/er/out", "sneaky", "later"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest_ / passed))) << passed;
  }
  // The link entry here/file.txt must not replace the real file that sits behind the link "here".
  EXPECT_FALSE(fs::is_symlink(dest_ / "real/file.txt"));
  ExpectLinesStartWith(Errors(),
                       {msg::EntryLine(msg::kMakeDir, "here/below.txt", std::strerror(ENOTDIR))});
  const std::string passed = msg::kLinkPassedOver;
  // The warnings come in archive order, and each gives its reason in parentheses. "../parent" is
  // checked only up to the arrow, and here/file.txt is passed over with ENOTDIR.
  ExpectLinesStartWith(
      Errors(lf::log_line::kWarnTag),
      {passed + "abs -> " + outside.string() + " (absolute target)",
       passed + "out -> ../outside (target outside the folder)",
       passed + "deep/er/out -> ../../../outside (target outside the folder)",
       passed + "sneaky -> here/../../outside (target outside the folder)",
       passed + "later -> soon/../.. (target outside the folder)", passed + "../parent -> ",
       passed + "here/file.txt -> x (" + std::strerror(ENOTDIR) + ")"});
}

// Whatever way an extraction ends, its worker leaves no open file and no thread behind.
TEST_F(UncompressTest, WorkersLeaveNoDescriptorOrThreadBehind) {
  REQUIRE_TOOLS("zip");
  const std::string archive = (dest_ / "client.zip").string();
  ASSERT_TRUE(ZipTree(SampleTree(), archive));
  const std::string broken = (dest_ / "broken.zip").string();
  // The first 200 bytes of a valid archive give a file that cannot be opened as a zip.
  std::ofstream(broken, std::ios::binary) << ReadFileText(archive).substr(0, 200);
  // The descriptor and thread counts are taken before any worker runs, to compare against at the
  // end.
  const ProcessResources before = ProcessResources::Now();

  // One call covers three endings: an archive that extracts, an archive that fails to open, and an
  // archive that is missing.
  Extract({archive, broken, (dest_ / "missing.zip").string()});
  {
    // The first Extract deleted the archive after it succeeded, so it is made again for a worker
    // that is started and then stopped at once.
    ASSERT_TRUE(ZipTree(SampleTree(), archive));
    Worker stopped({archive}, &texts_);
    ASSERT_TRUE(stopped.Start());
    stopped.Stop();
    ASSERT_TRUE(stopped.Finish());
  }
  // The counts are polled until they match the snapshot, instead of being compared once; the
  // message prints both snapshots if they never match.
  EXPECT_TRUE(WaitFor([&] { return ProcessResources::Now() == before; }))
      << ProcessResources::Now() << " after, " << before << " before";
}

}  // namespace
}  // namespace uncompress_test
