/*
 * Tests the game configuration loader and the GameConfig queries built on it. It covers documents
 * read from fixtures, generated bytes and files served by a local HTTP server, the version gate,
 * the JSON interval answer and the report environment. A loader is built for one location and one
 * GameConfig, and it fills that GameConfig in phases: the document walk (LoadDocument), the
 * interval seed (LoadIntervalSettings) and the machine identity (FillReportEnvironment); Load runs
 * all three. Failures are compared as message text, captured through ErrorOf, against the
 * constants in game_config_messages, and an empty text means the call succeeded.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include "config/GameConfig.h"
#include "config/GameConfigLoader.h"
#include "config/GameConfigMessages.h"
#include "config/MultiLang.h"
#include "config/ResumerInfo.h"
#include "support/ErrorOf.h"
#include "support/HttpTestServer.h"
#include "support/NativePath.h"
#include "support/NoiseBytes.h"
#include "support/TempDir.h"

using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::TempDir;

namespace msg = game_config_messages;
using lf::ReportLanguageCode;
using lf::RequiresNewerVersion;
using test_support::ErrorOf;

namespace {

// Fixture documents live in the gameconfig subfolder of the fixture folder.
std::string Fixture(const std::string& name) {
  return std::string(LF_FIXTURES_DIR) + "/gameconfig/" + name;
}

// English texts for the placeholders; the default font and colour differ from the stock ones
// so that a fall-back to either is visible.
std::unique_ptr<MultiLang> MakeTexts(const std::string& extraMessages = std::string()) {
  // TITLE, SITE and NAMED_COLOUR are what the fixtures' ${...} placeholders expand to, and
  // extraMessages is added inside the same en element. The texts element's font and color
  // attributes are the multi-language defaults that the window falls back on.
  const std::string document =
      "<texts font=\"DejaVu Serif Italic 9\" color=\"#102030\"><lang code=\"en\">"
      "<msg id=\"TITLE\">Lanternfly</msg>"
      "<msg id=\"SITE\">http://lanternfly.test</msg>"
      "<msg id=\"NAMED_COLOUR\">red</msg>" +
      extraMessages + "</lang></texts>";
  auto texts = std::make_unique<MultiLang>();
  // The document is loaded for the en language.
  texts->LoadFromBytes(ByteBuffer(document.begin(), document.end()), "en");
  return texts;
}

// The texts must outlive the load, so they are created here for the whole call. The result is the
// error text, or empty when the document loaded.
std::string LoadError(const std::string& location, GameConfig& config) {
  auto texts = MakeTexts();
  return ErrorOf([&] { GameConfigLoader(location, &config).LoadDocument(*texts); });
}

// The standard output of a shell command, without its last line feed.
std::string ReadCommand(const std::string& command) {
  // The output is read in 512-byte chunks until fread returns zero. If popen fails, the result is
  // simply empty.
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The reserve makes a single allocation even for the million-copy strings built below.
std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Nine levels of ten references each: a billion copies of "lol" once expanded.
std::string LaughsDocument() {
  // l0 is three characters, and each level refers ten times to the one below, so l9 stands for
  // 10^9 copies of lol, about 3 GB. The loader must refuse such a document rather than expand it.
  std::string document = "<?xml version=\"1.0\"?><!DOCTYPE c [<!ENTITY l0 \"lol\">";
  for (int level = 1; level <= 9; ++level) {
    document += "<!ENTITY l" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) document += "&l" + std::to_string(level - 1) + ";";
    document += "\">";
  }
  return document + "]><c><patch version=\"&l9;\"/></c>";
}

// Stands for a picture file: binary, with a zero byte inside, which must not end it.
std::string PictureBytes(size_t size) {
  // The zero byte sits in the middle, for example at index 150 of 300 bytes. Any handling that
  // treats the picture as C text would therefore cut it in half, and the comparisons would fail.
  std::string bytes = test_support::NoiseBytes(size, 7);
  bytes[size / 2] = '\0';
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// The document walk, over one fixture that holds every section twice.

class SectionsDocument : public testing::Test {
 protected:
  // Every test in this group reads the same fixture, loaded afresh into its own config_.
  void SetUp() override {
    texts_ = MakeTexts();
    GameConfigLoader(Fixture("sections.xml"), &config_).LoadDocument(*texts_);
  }

  std::unique_ptr<MultiLang> texts_;
  GameConfig config_;
};

// The fixture's two files sections give three entries in document order, so the second section
// adds to the first instead of replacing it.
TEST_F(SectionsDocument, FilesAreAppendedAcrossSectionsWithAttributesAsWritten) {
  const FileList& files = config_.GetFiles();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].group, "base");
  EXPECT_EQ(files[0].url, "http://files.test/base.bin");
  EXPECT_EQ(files[0].hash, "100");
  EXPECT_EQ(files[0].id, "1");
  // Attribute names are exact (URL is not url); values are neither trimmed nor expanded.
  EXPECT_EQ(files[1].group, "${TITLE}");
  EXPECT_EQ(files[1].url, "http://files.test/lower.bin");
  EXPECT_EQ(files[1].hash, " 5 ");
  EXPECT_EQ(files[2].group, "extra");
  EXPECT_EQ(files[2].id, "3");
}

TEST_F(SectionsDocument, ActionsSeedsAndPatch) {
  const ActionList& actions = config_.GetActions();
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].type, "Uncompress");
  EXPECT_EQ(actions[0].target, "base.zip");
  EXPECT_EQ(actions[1].type, "execute");
  EXPECT_EQ(actions[2].type, "other");

  const SeedList& seeds = config_.GetSeeds();
  ASSERT_EQ(seeds.size(), 3u);
  EXPECT_EQ(seeds[1].type, "POSTSTART");
  EXPECT_EQ(seeds[2].url, "http://seed.test/end");

  // The second patch replaces every value of the first, an absent hash included.
  EXPECT_EQ(config_.GetPatch().version, "1.0");
  EXPECT_EQ(config_.GetPatch().url, "http://patch.test/new");
  EXPECT_EQ(config_.GetPatch().hash, "");
}

// The id keeps its surrounding spaces. The window's colours list its own text and then the #102030
// default from MakeTexts. Its fonts start with an empty own text, followed by the default font.
TEST_F(SectionsDocument, SecondWindowOverwritesItsValuesAndAppendsControls) {
  const Window& window = config_.GetWindow();
  EXPECT_EQ(window.id, " main ");
  EXPECT_EQ(window.title, "Lanternfly Setup");
  // The window's own texts first, then the multi-language defaults to fall back on.
  EXPECT_EQ(window.colours, (StyleTexts{"banana", "#102030"}));
  EXPECT_EQ(window.fonts, (StyleTexts{"", "DejaVu Serif Italic 9"}));

  // The list keeps document order across both window sections. download and Download are both
  // kept, since ids are not merged by case.
  std::vector<wxString> ids;
  for (const ControlEntry& entry : window.ctrls) ids.push_back(entry.id);
  EXPECT_EQ(ids, (std::vector<wxString>{"first_ctrl", "pause", "download", "Download", "empty_img",
                                        "blank_img", "commented", "named"}));
}

// Each control's expected colour, font, link and text, indexed by its position in ctrls.
TEST_F(SectionsDocument, ControlValues) {
  const std::vector<ControlEntry>& ctrls = config_.GetWindow().ctrls;
  ASSERT_EQ(ctrls.size(), 8u);
  struct Row {
    size_t index;
    wxString colour;  // trimmed and expanded; the user interface decides what it means
    wxString font;
    wxString href;
    wxString text;
  };
  const Row rows[] = {
      {0, "", "", "", "one"},
      {1, "banana", "", "", "${TITLE}"},
      {2, "#12AB34", "DejaVu Sans Bold 14", "http://lanternfly.test/forum", "<b>Go</b>"},
      {3, "rgb(1, 2, 3)", "", "", "second"},
      {4, "", "", "", "x"},
      {5, "", "", "", "x"},
      {6, "", "", "", "after comment"},
      {7, "red", "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "ctrl #" << row.index << " " << ctrls[row.index].id);
    const ControlEntry& entry = ctrls[row.index];
    // A control has no fallback of its own: the stock font and black come after its one text.
    EXPECT_EQ(entry.colours, StyleTexts{row.colour});
    EXPECT_EQ(entry.fonts, StyleTexts{row.font});
    EXPECT_EQ(entry.href, row.href);
    EXPECT_EQ(entry.text, row.text);
    EXPECT_TRUE(entry.picture.empty());
  }
}

// DOWNLOAD matches download at index 2 rather than Download at index 3, which shows that the first
// match wins. An empty id matches nothing.
TEST_F(SectionsDocument, ControlLookupIgnoresCaseAndReturnsTheFirst) {
  const std::vector<ControlEntry>& ctrls = config_.GetWindow().ctrls;
  EXPECT_EQ(config_.FindCtrl("DOWNLOAD"), &ctrls[2]);
  EXPECT_EQ(config_.FindCtrl("Pause"), &ctrls[1]);
  EXPECT_EQ(config_.FindCtrl("too_deep"), nullptr);
  EXPECT_EQ(config_.FindCtrl("not_a_ctrl"), nullptr);
  EXPECT_EQ(config_.FindCtrl(""), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Documents that load, and documents that must fail with the right text.

TEST(GameConfigDocument, FixtureOutcomes) {
  // An empty document gets the fetch failure text, not the parse failure text. Documents that
  // arrive but do not parse, or are not UTF-8, get kLoadFailed.
  struct Row {
    const char* fixture;
    const char* error;  // empty: loads
  };
  const Row rows[] = {
      {"minimal.xml", ""},
      {"empty.xml", msg::kGetFailed},
      {"not_xml.txt", msg::kLoadFailed},
      {"truncated.xml", msg::kLoadFailed},
      {"two_roots.xml", msg::kLoadFailed},
      {"latin1.xml", msg::kLoadFailed},  // well-formed, but not UTF-8
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fixture);
    GameConfig config;
    EXPECT_EQ(LoadError(Fixture(row.fixture), config), row.error);
  }
}

TEST(GameConfigDocument, MinimalDocumentLeavesEverythingEmpty) {
  GameConfig config;
  ASSERT_EQ(LoadError(Fixture("minimal.xml"), config), "");
  EXPECT_TRUE(config.GetFiles().empty());
  EXPECT_TRUE(config.GetActions().empty());
  EXPECT_TRUE(config.GetSeeds().empty());
  EXPECT_EQ(config.GetPatch().version, "");
  EXPECT_TRUE(config.GetWindow().ctrls.empty());
  EXPECT_EQ(config.GetWindow().title, "");
  // Without a window section the window has no texts, so the normal stock font and black.
  EXPECT_TRUE(config.GetWindow().fonts.empty());
  EXPECT_TRUE(config.GetWindow().colours.empty());
}

// The patch version is checked even when a row fails, which proves that a failed load leaves the
// version empty.
TEST(GameConfigDocument, GeneratedBytes) {
  struct Row {
    const char* name;
    std::string bytes;
    const char* error;
    const char* version;  // the patch version when it loads
  };
  const Row rows[] = {
      // Only what comes before the first zero byte counts, as in an HTTP buffer.
      {"zero byte ends the text", std::string("<c><patch version=\"2\"/></c>") + '\0' + "<junk", "",
       "2"},
      {"byte order mark", "\xEF\xBB\xBF<c><patch version=\"\xC3\xA9\"/></c>", "", "\xC3\xA9"},
      {"broken UTF-8 sequence", "<c><patch version=\"\xC3\x28\"/></c>", msg::kLoadFailed, ""},
      {"overlong UTF-8", "<c><patch version=\"\xC0\xAF\"/></c>", msg::kLoadFailed, ""},
      {"only a zero byte", std::string(1, '\0'), msg::kLoadFailed, ""},
      {"only blanks", "  \n ", msg::kLoadFailed, ""},
      {"entity expansion bomb", LaughsDocument(), msg::kLoadFailed, ""},
  };
  // One folder serves every row, and doc.xml is overwritten each time.
  TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GameConfig config;
    std::string path = dir.Write("doc.xml", row.bytes);
    EXPECT_EQ(LoadError(path, config), row.error);
    EXPECT_EQ(config.GetPatch().version, wxString::FromUTF8(row.version));
  }
}

// A file the download could not save under any name is the publisher's mistake, told at start-up
// with its URL, never a file silently missing from the download.
TEST(GameConfigDocument, DownloadFileUrlMustYieldALocalName) {
  // A query, a fragment or an escaped space still leave a name. A path ending in a slash, no path
  // at all, %2e%2e (which decodes to ..) and %2F (an escaped slash) do not, and neither does an
  // empty URL. The good first entry makes sure the error names the second file.
  const std::pair<std::string, bool> rows[] = {
      {"http://files.test/game.zip?v=2#top", true},
      {"http://files.test/game.zip?X-Amz-Credential=AK%2F20261215%2Fs3%3Aa&X-Amz-Signature=f",
       true},
      {"http://files.test/Game%20Data.z01", true},
      {"http://files.test/dir/", false},
      {"http://files.test/dir/?file=game.zip", false},
      {"http://files.test", false},
      {"http://files.test/%2e%2e", false},
      {"http://files.test/a%2Fb.zip", false},
      {"", false},
  };
  TempDir dir;
  for (const auto& [url, loads] : rows) {
    SCOPED_TRACE(url);
    std::string escaped;
    // An & must become &amp; inside the attribute. The expected error uses the raw URL, so the
    // loader reports the value after the XML has been decoded.
    for (char c : url) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    const std::string document = "<c><files><file url=\"http://files.test/ok.zip\"/><file url=\"" +
                                 escaped + "\"/></files></c>";
    GameConfig config;
    EXPECT_EQ(LoadError(dir.Write("doc.xml", document), config),
              loads ? std::string() : msg::kNoFileName + url);
  }
}

// A digest that is not one is a broken configuration: refused at start-up, never a download
// that fails every file at its end.
TEST(GameConfigDocument, Sha256IsOptionalAndMustBeSixtyFourHexDigits) {
  // Sixty-four hex digits in either case, or no digest at all, load. One character too few or too
  // many, a non-hex character, a leading space or a prefix refuse the document, and the error
  // names the file's URL.
  const std::string good = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  const std::pair<std::string, bool> rows[] = {
      {good, true},
      {"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08", true},
      {"", true},
      {good.substr(1), false},
      {good + "0", false},
      {good.substr(0, 63) + "g", false},
      {" " + good, false},
      {"sha256:" + good, false},
  };
  TempDir dir;
  for (const auto& [digest, loads] : rows) {
    SCOPED_TRACE(digest);
    const std::string document =
        "<c><files><file url=\"http://files.test/a.zip\"/><file url=\"http://files.test/b.zip\" "
        "hash=\"4\" sha256=\"" +
        digest + "\"/></files></c>";
    GameConfig config;
    EXPECT_EQ(LoadError(dir.Write("doc.xml", document), config),
              loads ? std::string() : msg::kBadSha256 + std::string("http://files.test/b.zip"));
    if (loads) {
      // A file without the attribute has an empty digest, and a given digest is kept as written,
      // uppercase included.
      EXPECT_EQ(config.GetFiles().at(0).sha256, wxString());
      EXPECT_EQ(config.GetFiles().at(1).sha256, wxString::FromUTF8(digest.c_str()));
    }
  }
}

// The publisher's tool prints entries the loader reads back to the files they came from: the
// program's name for each URL is the file's own name, the size and the digest are the file's.
TEST(GameConfigDocument, FileEntriesToolDescribesAFolder) {
  // The file names mix a space, an &, a # and UTF-8, so the script has to escape them in the URL
  // it prints. FileNameOfUrl then has to turn each one back into the exact name. The 70000-byte
  // file checks the size field beyond small numbers.
  TempDir dir;
  const std::map<std::string, std::string> files = {
      {"Game Data&1.zip.001", std::string(70000, 'a')},
      {"empty.bin", ""},
      {"\xC3\xA9t\xC3\xA9 #2.txt", "summer"},
  };
  for (const auto& [name, bytes] : files) dir.Write("release/" + name, bytes);
  const std::string command = "'" + std::string(LF_SOURCE_DIR) + "/scripts/file-entries' '" +
                              dir.File("release") + "' https://cdn.example.com/game/ data";
  std::string entries;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) entries.append(buffer, n);
    // A non-zero status means the script failed, so the entries would prove nothing.
    ASSERT_EQ(pclose(pipe), 0);
  }
  GameConfig config;
  ASSERT_EQ(LoadError(dir.Write("game.xml", "<c><files>\n" + entries + "</files></c>"), config), "")
      << entries;
  ASSERT_EQ(config.GetFiles().size(), files.size()) << entries;
  for (const FileEntry& file : config.GetFiles()) {
    const std::string name(ResumerInfo::FileNameOfUrl(file.url).utf8_str().data());
    SCOPED_TRACE(name);
    ASSERT_EQ(files.count(name), 1u) << entries;
    // The hash attribute holds the file's size in bytes, in decimal.
    EXPECT_EQ(file.hash, wxString::Format("%zu", files.at(name).size()));
    const std::string digest =
        ReadCommand("printf %s '" + files.at(name) + "' | sha256sum | cut -c1-64");
    EXPECT_EQ(file.sha256, wxString::FromUTF8(digest.c_str()));
    EXPECT_EQ(file.group, "data");
    EXPECT_TRUE(file.url.StartsWith("https://cdn.example.com/game/"));
  }
}

// Five thousand nested ctrl elements load, but only the outermost one counts as a control. A
// million nested a elements refuse the document, and no control from it is kept.
TEST(GameConfigDocument, DeepNestingIsIgnoredOrRefusedWithoutCrashing) {
  TempDir dir;
  const std::string opening = "<c><window title=\"t\"><ctrl id=\"top\"/>";
  const std::string closing = "</window></c>";

  GameConfig moderate;
  std::string path = dir.Write(
      "moderate.xml", opening + Repeat("<ctrl>", 5000) + Repeat("</ctrl>", 5000) + closing);
  EXPECT_EQ(LoadError(path, moderate), "");
  // Two controls: top and the outermost of the nest.
  ASSERT_EQ(moderate.GetWindow().ctrls.size(), 2u);  // "top" and the outermost of the nest
  EXPECT_EQ(moderate.GetWindow().ctrls[0].id, "top");

  GameConfig hostile;
  path = dir.Write("hostile.xml",
                   opening + Repeat("<a>", 1000000) + Repeat("</a>", 1000000) + closing);
  EXPECT_EQ(LoadError(path, hostile), msg::kLoadFailed);
  EXPECT_TRUE(hostile.GetWindow().ctrls.empty());
}

// 150000 entries of about 140 bytes each make more than 20 MiB, which is 20971520 bytes.
TEST(GameConfigDocument, HugeDocuments) {
  TempDir dir;
  const size_t count = 150000;  // about 20 MB
  std::string entries;
  entries.reserve(count * 140);
  for (size_t i = 0; i < count; ++i) {
    entries += "<file group=\"bulk\" url=\"http://files.test/bulk/part-" + std::to_string(i) +
               ".bin\" hash=\"1048576\" id=\"" + std::to_string(i) +
               "\"/><!-- filler filler filler filler filler filler -->\n";
  }
  const std::string document = "<c><files>" + entries + "</files></c>";
  ASSERT_GT(document.size(), 20u << 20);

  GameConfig whole;
  EXPECT_EQ(LoadError(dir.Write("huge.xml", document), whole), "");
  ASSERT_EQ(whole.GetFiles().size(), count);
  EXPECT_EQ(whole.GetFiles().back().id, std::to_string(count - 1));

  GameConfig cut;
  // Dropping the last five characters removes </c> and the > of </files>. The document fails as a
  // whole, and none of its files are kept.
  EXPECT_EQ(LoadError(dir.Write("cut.xml", document.substr(0, document.size() - 5)), cut),
            msg::kLoadFailed);
  EXPECT_TRUE(cut.GetFiles().empty());

  GameConfig noise;
  EXPECT_EQ(LoadError(dir.Write("noise.bin", std::string(20u << 20, '\xFF')), noise),
            msg::kLoadFailed);
}

// The shipped demo must load, must not trigger the version gate, and must provide every seed type
// and control id that the program looks up. All of its file URLs must point at the local server
// address it expects.
TEST(GameConfigDocument, BundledDemoConfiguration) {
  GameConfig config;
  ASSERT_EQ(LoadError(std::string(LF_SOURCE_DIR) + "/demo/config/game.xml", config), "");
  EXPECT_FALSE(RequiresNewerVersion(config.GetPatch().version));
  for (const char* type : {"getthrowinterval", "getseedkey", "poststart", "postseed", "postend"}) {
    EXPECT_TRUE(config.FindSeedUrl(type).has_value()) << type;
  }
  for (const char* id : {"webview", "download_file", "download_rate", "remaining_time",
                         "progress_text", "download", "resume", "pause", "download_text",
                         "download_select", "forum_link", "register_link", "resumer_name"}) {
    EXPECT_NE(config.FindCtrl(id), nullptr) << id;
  }
  ASSERT_NE(config.FindCtrl("download"), nullptr);
  EXPECT_EQ(config.FindCtrl("download")->fonts, StyleTexts{"DejaVu Sans Bold 11"});
  EXPECT_EQ(config.GetWindow().colours.front(), "#252525");
  for (const FileEntry& file : config.GetFiles()) {
    EXPECT_TRUE(file.url.StartsWith("http://127.0.0.1:8741/files/")) << file.url;
  }
  EXPECT_EQ(config.GetUncompressTargets("/dl").size(), 2u);
  EXPECT_EQ(config.GetExecuteTargets("/dl").size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Queries.

TEST(GameConfigQueries, TargetsJoinTheFolderWithTheTargetFileName) {
  // Types match regardless of case but otherwise exactly, so "uncompress " with its trailing space
  // is ignored. Each target keeps only its last name after / or \, so "../../evil.exe" becomes
  // evil.exe inside the folder. Document order is kept.
  GameConfig config;
  config.GetActions() = {{"Uncompress", "base.zip"},     {"execute", "setup.exe"},
                         {"UNCOMPRESS", "sub/more.zip"}, {"other", "note.txt"},
                         {"uncompress", "dir\\win.zip"}, {"Execute", "../../evil.exe"},
                         {"uncompress ", "spaced.zip"}};
  // NativePath gives the folder in the platform's own form, so the expected paths use its
  // separator.
  const wxString folder = test_support::NativePath("/srv/games/lanternfly");
  auto in = [&](const char* name) { return folder + wxFileName::GetPathSeparator() + name; };
  EXPECT_EQ(config.GetUncompressTargets(folder),
            (std::vector<wxString>{in("base.zip"), in("more.zip"), in("win.zip")}));
  EXPECT_EQ(config.GetExecuteTargets(folder),
            (std::vector<wxString>{in("setup.exe"), in("evil.exe")}));
  EXPECT_TRUE(GameConfig().GetExecuteTargets(folder).empty());
}

TEST(GameConfigQueries, SeedLookup) {
  GameConfig config;
  // Types match regardless of case and the first match wins, so PostStart finds /start rather than
  // /start-again. An empty type finds nothing, even though an untyped seed exists. A trailing
  // space does not match.
  config.GetSeeds() = {{"", "http://seed.test/untyped"},
                       {"poststart", "http://seed.test/start"},
                       {"PostStart", "http://seed.test/start-again"},
                       {"postend", "http://seed.test/end"}};
  struct Row {
    const char* type;
    const char* url;  // null: not found
  };
  const Row rows[] = {
      {"PostStart", "http://seed.test/start"},
      {"POSTEND", "http://seed.test/end"},
      {"", nullptr},
      {"postseed", nullptr},
      {"poststart ", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    std::optional<wxString> url = config.FindSeedUrl(row.type);
    if (row.url) {
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(*url, row.url);
    } else {
      EXPECT_FALSE(url.has_value());
    }
  }
}

// Leading whitespace and a sign are accepted, and the number must be above one, as 1.01 is.
// Trailing text, a second dot, a comma, hex, inf, nan and negatives all read as not newer.
TEST(VersionGate, OnlyANumberAboveOneAsksForANewerProgram) {
  struct Row {
    const char* version;
    bool newer;
  };
  const Row rows[] = {
      {"1.1", true},   {"2", true},        {"  1.5", true}, {"\t3.0", true},  {"1.01", true},
      {"10", true},    {"+2", true},       {"2.", true},    {"1.0", false},   {"1.00", false},
      {"1", false},    {"0.5", false},     {".9", false},   {"", false},      {"beta", false},
      {"1.1 ", false}, {"1.1beta", false}, {"2,5", false},  {"1.1.1", false}, {"0x2", false},
      {"inf", false},  {"nan", false},     {"-3", false},   {".", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RequiresNewerVersion(row.version), row.newer) << '"' << row.version << '"';
  }
}

// ---------------------------------------------------------------------------------------------
// The interval answer.

TEST(IntervalAnswer, ReadsEachMemberWithTheJsonConversions) {
  // The -7 members and the sentinel text show which members a row left untouched. From the error
  // rows, the members are read in the order Result, ResultCode, Description, Milisecond, and each
  // is stored before the next is read. A missing Result reads as false and a missing Description
  // as empty, while a missing ResultCode or Milisecond is an error. Numbers are cut toward zero,
  // so 2.9 gives 2 and -4.5 gives -4.
  const ReportIntervalSettings sentinel{false, -7, -7, "sentinel"};
  struct Row {
    const char* answer;
    bool parsed;
    const char* error;  // empty: none
    ReportIntervalSettings expected;
  };
  const Row rows[] = {
      {R"({"Result":true,"ResultCode":0,"Description":"ok","Milisecond":2})",
       true,
       "",
       {true, 0, 2, "ok"}},
      {"// the service may comment\n{\"ResultCode\":5,\"Milisecond\":30} /* end */",
       true,
       "",
       {false, 5, 30, ""}},
      {R"({"Result":1,"ResultCode":2.9,"Description":null,"Milisecond":true})",
       true,
       "",
       {true, 2, 1, ""}},
      {R"({"Result":null,"ResultCode":null,"Description":false,"Milisecond":-4.5})",
       true,
       "",
       {false, 0, -4, "false"}},
      {R"({"Description":"caf\u00e9","ResultCode":1,"Milisecond":1})",
       true,
       "",
       {false, 1, 1, wxString::FromUTF8("caf\xC3\xA9")}},
      // Errors leave the members read before stored.
      {R"({"Result":true,"Milisecond":2})", false, msg::kNotInt, {true, -7, -7, "sentinel"}},
      {R"({"Result":true,"ResultCode":"1","Milisecond":2})",
       false,
       msg::kNotInt,
       {true, -7, -7, "sentinel"}},
      {R"({"ResultCode":3,"Description":"d"})", false, msg::kNotInt, {false, 3, -7, "d"}},
      {R"({"ResultCode":3,"Milisecond":[2]})", false, msg::kNotInt, {false, 3, -7, ""}},
      {R"({"ResultCode":3,"Description":12,"Milisecond":2})",
       false,
       msg::kNotString,
       {false, 3, -7, "sentinel"}},
      {R"({"ResultCode":3,"Description":{},"Milisecond":2})",
       false,
       msg::kNotString,
       {false, 3, -7, "sentinel"}},
      {R"([1, 2])", false, msg::kNotInt, {false, -7, -7, "sentinel"}},
      // Not JSON: nothing changes.
      {"", false, "", sentinel},
      {"<html>busy</html>", false, "", sentinel},
      {R"({"ResultCode":1,)", false, "", sentinel},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    ReportIntervalSettings settings = sentinel;
    bool parsed = false;
    // Whenever an error is raised, parsed stays false because the assignment never happens.
    EXPECT_EQ(ErrorOf([&] { parsed = ReadIntervalAnswer(row.answer, settings); }), row.error);
    EXPECT_EQ(parsed, row.parsed);
    EXPECT_EQ(settings.result, row.expected.result);
    EXPECT_EQ(settings.resultCode, row.expected.resultCode);
    EXPECT_EQ(settings.interval, row.expected.interval);
    EXPECT_EQ(settings.description, row.expected.description);
  }
}

// 1e12 does not fit in an int. ResultCode was already stored by then, so it reads 1.
TEST(IntervalAnswer, HostileAnswersNeverCrash) {
  ReportIntervalSettings settings;
  // A number past the int range keeps the library's own text, as a runtime_error.
  EXPECT_EQ(ErrorOf([&] { ReadIntervalAnswer(R"({"ResultCode":1,"Milisecond":1e12})", settings); }),
            "double out of Int range");
  EXPECT_EQ(settings.resultCode, 1);

  ReportIntervalSettings untouched;
  untouched.interval = 99;
  // 200000 nested brackets return false and leave the settings alone.
  const std::string deep = Repeat("[", 200000) + Repeat("]", 200000);
  EXPECT_FALSE(ReadIntervalAnswer(deep, untouched));
  EXPECT_EQ(untouched.interval, 99);
  // Fifteen bytes: the fourteen of {"ResultCode": followed by a zero byte.
  EXPECT_FALSE(ReadIntervalAnswer(std::string("{\"ResultCode\":\0", 15), untouched));
}

// ---------------------------------------------------------------------------------------------
// The report environment.

TEST(ReportEnvironmentFill, IdentifierTextNamesTheDiskFromTheThresholdUp) {
  // From kIdentifierTextThreshold upward, the text is model(serial). Below it, and for negative
  // ids, it is a dash. The identity function is called exactly once per fill.
  struct Row {
    int64_t id;
    const char* text;
  };
  const Row rows[] = {
      {0, "-"},
      {kIdentifierTextThreshold - 1, "-"},
      {kIdentifierTextThreshold, "ST500(Z1X2)"},
      {INT64_MAX, "ST500(Z1X2)"},
      {-5, "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    GameConfig config;
    int calls = 0;
    GameConfigLoader(Fixture("minimal.xml"), &config).FillReportEnvironment([&] {
      ++calls;
      return MachineIdentity{row.id, "ST500", "Z1X2"};
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(config.GetReportEnvironment().machineId, row.id);
    EXPECT_EQ(config.GetReportEnvironment().idText, row.text);
    EXPECT_EQ(config.GetReportEnvironment().language,
              ReportLanguageCode(wxLocale::GetSystemLanguage()));
  }

  GameConfig config;
  // An empty function gives machine id 0 and a dash.
  GameConfigLoader(Fixture("minimal.xml"), &config).FillReportEnvironment({});
  EXPECT_EQ(config.GetReportEnvironment().machineId, 0);
  EXPECT_EQ(config.GetReportEnvironment().idText, "-");
}

TEST(ReportEnvironmentFill, LanguageCode) {
  struct Row {
    int language;
    const char* code;
  };
  // The code is the language's primary part, so Brazilian Portuguese gives pt and British English
  // gives en. Unknown and default give en.
  const Row rows[] = {
      {wxLANGUAGE_UNKNOWN, "en"},
      {wxLANGUAGE_DEFAULT, "en"},
      {wxLANGUAGE_KOREAN, "ko"},
      {wxLANGUAGE_PORTUGUESE_BRAZILIAN, "pt"},
      {wxLANGUAGE_ENGLISH_UK, "en"},
      {wxLANGUAGE_JAPANESE, "ja"},  // no restriction to the texts' languages
      {wxLANGUAGE_GERMAN, "de"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ReportLanguageCode(row.language), row.code) << row.language;
  }
}

// ---------------------------------------------------------------------------------------------
// Over HTTP.

class GameConfigHttp : public testing::Test {
 protected:
  // The wrapper adds an XML declaration and a config root around the given sections.
  std::string Document(const std::string& sections) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><config>" + sections + "</config>";
  }

  HttpTestServer server_;
};

TEST_F(GameConfigHttp, DocumentIsFetchedOverHttp) {
  server_.Route("/config/game.xml",
                HttpReply::Text(Document("<patch version=\"0.5\"/><seeds><seed type=\"postend\" "
                                         "url=\"http://seed.test/end\"/></seeds>")));
  GameConfig config;
  EXPECT_EQ(LoadError(server_.Url("/config/game.xml"), config), "");
  EXPECT_EQ(config.GetPatch().version, "0.5");
  EXPECT_EQ(config.FindSeedUrl("postend").value_or(""), "http://seed.test/end");
  ASSERT_EQ(server_.RequestCount(), 1u);
  EXPECT_EQ(server_.Requests()[0].method, "GET");
}

// A 404 is asked three times before the loader gives up with kGetFailed, as is a port where
// nothing listens. A 200 whose body does not parse gives kLoadFailed, and is not asked again.
TEST_F(GameConfigHttp, UnreachableOrFailingDocument) {
  server_.Route("/config/broken.xml", HttpReply::Text("<config><files>", 200));
  struct Row {
    std::string location;
    const char* error;
  };
  const Row rows[] = {
      {server_.Url("/config/missing.xml"), msg::kGetFailed},  // 404 three times
      {"http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/game.xml",
       msg::kGetFailed},
      {server_.Url("/config/broken.xml"), msg::kLoadFailed},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.location);
    GameConfig config;
    EXPECT_EQ(LoadError(row.location, config), row.error);
  }
  size_t missing = 0;
  for (const HttpRequest& request : server_.Requests()) {
    missing += request.Path() == "/config/missing.xml";
  }
  EXPECT_EQ(missing, 3u);
}

TEST_F(GameConfigHttp, LocalFileIsReadWithoutAnyRequest) {
  // A relative path that libcurl would take for this server's address if it were fetched.
  server_.Route("/game.xml", HttpReply::Text(Document("<patch version=\"http\"/>")));
  TempDir dir;
  // A relative path whose first folder looks like host:port. It is created under the temporary
  // folder, and the working directory is changed there so that the relative path resolves.
  const std::string folder = "127.0.0.1:" + std::to_string(server_.Port());
  dir.Write(folder + "/game.xml", Document("<patch version=\"local\"/>"));
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  GameConfig config;
  const std::string error = LoadError(folder + "/game.xml", config);
  // The working directory is restored before any check, so a failing check cannot leave the next
  // test in the temporary folder.
  std::filesystem::current_path(previous);

  EXPECT_EQ(error, "");
  EXPECT_EQ(config.GetPatch().version, "local");
  EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(GameConfigHttp, ControlImagesComeOnlyOverHttp) {
  const std::string picture = PictureBytes(300);
  server_.Route("/img/logo.png", HttpReply::Text(picture));
  server_.Route("/img/note.png", HttpReply::Text("not a picture"));
  TempDir dir;
  const std::string localPng = dir.Write("local.png", picture);
  const std::string base = server_.Url("/img/");
  // IMG_HOST expands to the server's image folder, so the logo's URL is only complete after
  // expansion.
  auto texts = MakeTexts("<msg id=\"IMG_HOST\">" + base + "</msg>");

  // The logo's img value has surrounding whitespace, which must be trimmed. The local path must
  // not be read, and empty or blank values must cause no request.
  const std::string path =
      dir.Write("game.xml", Document("<window>"
                                     "<ctrl id=\"logo\" img=\"  ${IMG_HOST}logo.png \"/>"
                                     "<ctrl id=\"note\" img=\"" +
                                     base +
                                     "note.png\"/>"
                                     "<ctrl id=\"missing\" img=\"" +
                                     base +
                                     "missing.png\"/>"
                                     "<ctrl id=\"local\" img=\"" +
                                     localPng +
                                     "\"/>"
                                     "<ctrl id=\"empty\" img=\"\"/>"
                                     "<ctrl id=\"blank\" img=\" \t \"/>"
                                     "</window>"));
  GameConfig config;
  GameConfigLoader(path, &config).LoadDocument(*texts);

  const ControlEntry* logo = config.FindCtrl("logo");
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->picture, picture);
  // Whatever a host sends is kept; only the user interface finds out that it is no picture.
  EXPECT_EQ(config.FindCtrl("note")->picture, "not a picture");
  for (const char* id : {"missing", "local", "empty", "blank"}) {
    ASSERT_NE(config.FindCtrl(id), nullptr) << id;
    EXPECT_TRUE(config.FindCtrl(id)->picture.empty()) << id;
  }

  // One request each for the picture and the text, three for the 404; none for the rest. The
  // images are fetched side by side, so in no fixed order.
  std::vector<std::string> paths;
  for (const HttpRequest& request : server_.Requests()) paths.push_back(request.Path());
  std::sort(paths.begin(), paths.end());
  // After sorting, the missing image shows three requests, the same retry count as a missing
  // document.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/img/logo.png", "/img/missing.png", "/img/missing.png",
                                      "/img/missing.png", "/img/note.png"}));
}

// What start-up may wait for: a late interval answer and an image that trickles in for longer
// than the no-byte limit are used; silent hosts leave the defaults and no image, costing one
// short wait for all images together.
TEST_F(GameConfigHttp, LateAndTricklingAnswersAreUsedSilentOnesCutShort) {
  // (200 + 15) / 16 gives 13 bytes per step, so 200 bytes take 16 steps of 500 ms, about 8 s in
  // all.
  const std::string png = PictureBytes(200);
  HttpReply trickle = HttpReply::Text(png);
  trickle.slowBytes = (png.size() + 15) / 16;
  trickle.slowInterval = std::chrono::milliseconds(500);  // about 8 s in all
  server_.Route("/img/trickle.png", trickle);
  HttpReply silent = HttpReply::Text(png);
  // Both silent images stall for the whole client timeout. The images are fetched side by side, so
  // they share one wait, which keeps the total under 15 s.
  silent.stall = HttpTestServer::kClientTimeout;
  server_.Route("/img/silent1.png", silent);
  server_.Route("/img/silent2.png", silent);
  HttpReply late = HttpReply::Text(R"({"Result":true,"ResultCode":3,"Milisecond":7})");
  // Three seconds late, and still used.
  late.stall = std::chrono::seconds(3);
  server_.Route("/interval/late", late);
  // The stalling reply is reused with a JSON body for the silent interval route.
  silent.body = R"({"Result":true,"ResultCode":3,"Milisecond":9})";
  server_.Route("/interval/silent", silent);

  TempDir dir;
  const std::string base = server_.Url("/img/");
  const std::string path =
      dir.Write("game.xml", Document("<window><ctrl id=\"trickle\" img=\"" + base +
                                     "trickle.png\"/>"
                                     "<ctrl id=\"silent1\" img=\"" +
                                     base +
                                     "silent1.png\"/>"
                                     "<ctrl id=\"silent2\" img=\"" +
                                     base + "silent2.png\"/></window>"));
  auto texts = MakeTexts();
  GameConfig config;
  const auto start = std::chrono::steady_clock::now();
  GameConfigLoader(path, &config).LoadDocument(*texts);
  const auto imagesTook = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(config.FindCtrl("trickle")->picture, png);
  EXPECT_TRUE(config.FindCtrl("silent1")->picture.empty());
  EXPECT_TRUE(config.FindCtrl("silent2")->picture.empty());
  EXPECT_LT(imagesTook, std::chrono::seconds(15));

  config.GetSeeds() = {{"getthrowinterval", server_.Url("/interval/late")}};
  // The loader's location is empty because only the interval phase runs, and that phase reads its
  // URL from the seeds.
  GameConfigLoader("", &config).LoadIntervalSettings();
  EXPECT_EQ(config.GetIntervalSettings().interval, 7);

  config.GetSeeds() = {{"getthrowinterval", server_.Url("/interval/silent")}};
  const auto silentStart = std::chrono::steady_clock::now();
  GameConfigLoader("", &config).LoadIntervalSettings();
  EXPECT_EQ(config.GetIntervalSettings().interval, ReportIntervalSettings().interval);
  EXPECT_LT(std::chrono::steady_clock::now() - silentStart, std::chrono::seconds(12));

  size_t silentRequests = 0;
  for (const HttpRequest& request : server_.Requests())
    silentRequests += request.Path().find("silent") != std::string::npos;
  // silent1, silent2 and the silent interval are each asked once, with no retry after the stall.
  EXPECT_EQ(silentRequests, 3u) << "a silent host is not asked again";
}

// A missing getthrowinterval seed, a 404 and an answer that is not JSON all leave the default
// settings without an error. The type matches regardless of case, and the first such seed wins.
TEST_F(GameConfigHttp, IntervalSettingsFromTheSeed) {
  server_.Route("/interval/ok",
                HttpReply::Text(R"({"Result":true,"ResultCode":0,"Milisecond":2})"));
  server_.Route("/interval/other", HttpReply::Text(R"({"ResultCode":0,"Milisecond":9})"));
  server_.Route("/interval/html", HttpReply::Text("<html>maintenance</html>"));
  server_.Route("/interval/no-code", HttpReply::Text(R"({"Result":false,"Milisecond":2})"));
  const ReportIntervalSettings defaults;
  struct Row {
    const char* name;
    SeedList seeds;
    const char* error;
    ReportIntervalSettings expected;
  };
  // In the no ResultCode row, kNotInt is raised after Result is stored. The other members show 1,
  // 20 and an empty text rather than the sentinel, so the settings are replaced before the answer
  // is read.
  const Row rows[] = {
      {"no seed", {{"postend", server_.Url("/interval/ok")}}, "", defaults},
      {"answer", {{"GetThrowInterval", server_.Url("/interval/ok")}}, "", {true, 0, 2, ""}},
      {"first seed wins",
       {{"getthrowinterval", server_.Url("/interval/other")},
        {"getthrowinterval", server_.Url("/interval/ok")}},
       "",
       {false, 0, 9, ""}},
      {"404", {{"getthrowinterval", server_.Url("/interval/none")}}, "", defaults},
      {"not JSON", {{"getthrowinterval", server_.Url("/interval/html")}}, "", defaults},
      {"no ResultCode",
       {{"getthrowinterval", server_.Url("/interval/no-code")}},
       msg::kNotInt,
       {false, 1, 20, ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    GameConfig config;
    config.GetSeeds() = row.seeds;
    // The sentinel shows whether a row replaces the settings or leaves them as they were.
    config.GetIntervalSettings() = {false, -7, -7, "sentinel"};
    EXPECT_EQ(ErrorOf([&] { GameConfigLoader("", &config).LoadIntervalSettings(); }), row.error);
    const ReportIntervalSettings& settings = config.GetIntervalSettings();
    EXPECT_EQ(settings.result, row.expected.result);
    EXPECT_EQ(settings.resultCode, row.expected.resultCode);
    EXPECT_EQ(settings.interval, row.expected.interval);
    EXPECT_EQ(settings.description, row.expected.description);
  }
}

// Load runs the document, the interval seed and the report environment in one call. ${TITLE}
// expands to Lanternfly, the interval comes from the seed named in the fetched document, and an id
// at the threshold gives M(S).
TEST_F(GameConfigHttp, LoadRunsTheThreePhases) {
  server_.Route("/interval", HttpReply::Text(R"({"ResultCode":0,"Milisecond":5})"));
  server_.Route("/game.xml",
                HttpReply::Text(Document("<seeds><seed type=\"getthrowinterval\" url=\"" +
                                         server_.Url("/interval") +
                                         "\"/></seeds>"
                                         "<window title=\"${TITLE}\"/>")));
  auto texts = MakeTexts();
  GameConfig config;
  GameConfigLoader(server_.Url("/game.xml"), &config).Load(*texts, [] {
    return MachineIdentity{kIdentifierTextThreshold, "M", "S"};
  });
  EXPECT_EQ(config.GetWindow().title, "Lanternfly");
  EXPECT_EQ(config.GetIntervalSettings().interval, 5);
  EXPECT_EQ(config.GetReportEnvironment().idText, "M(S)");
}

}  // namespace
