/*
 * Checks a text table that reads one language's section of an XML document (from a file path, an
 * HTTP URL or a byte buffer) and answers key lookups, expanding "${KEY}" placeholders in a single
 * pass. The tests cover lookup and expansion rules, which section a language code picks, the
 * root's font and colour texts, load failures that must leave the previously loaded state
 * untouched, fetching over a local HTTP server, and mapping library language ids to codes.
 * System-locale tests share one suite-wide folder of compiled locales and run a probe program as a
 * child process under each locale. The last test loads the demo's document for every language and
 * requires every key the program and the demo configuration use.
 */
#include "config/MultiLang.h"

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/intl.h>
#include <wx/regex.h>

#include "ChildProcess.h"
#include "ErrorOf.h"
#include "FindProgram.h"
#include "HttpTestServer.h"
#include "TempDir.h"
#include "config/MultiLangMessages.h"
#include "download/CurlerMessages.h"
#include "gear/text/NarrowText.h"

using test_support::ChildProcess;
using test_support::HttpReply;
using test_support::HttpRequest;
using test_support::HttpTestServer;
using test_support::ReadFileText;
using test_support::TempDir;

namespace msg = multi_lang_messages;

namespace {

// Joins the compile-time fixture folder with a name, so "texts.xml" becomes
// "<LF_FIXTURES_DIR>/multilang/texts.xml".
std::string Fixture(const std::string& name) {
  return std::string(LF_FIXTURES_DIR) + "/multilang/" + name;
}

using lf::narrow_text::Utf8;
using test_support::ErrorOf;
using test_support::FindProgram;

// Copies every character up to the string's length, so embedded zero bytes reach LoadFromBytes,
// which the zero-byte test depends on.
ByteBuffer Bytes(const std::string& text) { return ByteBuffer(text.begin(), text.end()); }

// Builds piece repeated times times; Repeat("ab", 3) gives "ababab", and zero times gives an empty
// string.
std::string Repeat(const std::string& piece, size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lookup and expansion over one document, read for "en".

class MultiLangTexts : public testing::Test {
 protected:
  // Google Test builds a new fixture for each test, so every test starts from exactly one Load of
  // texts.xml for "en".
  void SetUp() override { texts_.Load(Fixture("texts.xml"), "en"); }
  MultiLang texts_;
};

struct TextCase {
  const char* name;
  const char* input;
  const char* expected;
};

// The HasText check compares against "${" plus the untrimmed input, so for " MISSING " the
// placeholder "${ MISSING }" matches and HasText must be false, while "   " yields "the empty key"
// and HasText must be true.
TEST_F(MultiLangTexts, GetTextFindsTheFirstDefinitionOfTheTrimmedKey) {
  const TextCase cases[] = {
      {"plain key", "NAME", "Ann"},  // not Bob: the second "en" section is never read
      {"blanks around the key", " \t NAME \r\n", "Ann"},
      {"blanks kept in the placeholder of a missing key", " MISSING ", "${ MISSING }"},
      {"keys differ by case", "e_init", "${e_init}"},
      {"exact case", "E_INIT", "Init failed"},
      {"duplicate id: first wins", "DUP", "first"},
      {"msg without id is the empty key", "", "the empty key"},
      {"blank key trims to the empty key", "   ", "the empty key"},
      {"attribute names are exact (ID is not id)", "SHOUTED", "${SHOUTED}"},
      {"element names in any case", "UPPER", "found through an upper-case element"},
      {"an id with blanks can never be looked up", " SPACED ", "${ SPACED }"},
      {"placeholders inside a message are kept", "GREETING", "Hello ${NAME}"},
      {"CDATA content unchanged", "CDATA", "<b>bold</b> & more"},
      {"entities decoded", "AMP", "Tom & Jerry"},
      {"first text child only", "MIXED", "first"},
      {"blanks inside a message kept", "PADDED", "  kept as written  "},
      {"character reference for a line feed", "LINES", "one\ntwo"},
      {"UTF-8 text", "KO", "한국어 텍스트"},
      {"empty message is a text, not a miss", "EMPTY", ""},
      {"msg nested below another element", "NESTED", "${NESTED}"},
      {"other element names", "NOTE", "${NOTE}"},
      {"only the first matching section", "LATE", "${LATE}"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    // FromUTF8 keeps the Korean and other non-ASCII inputs intact on their way into the wide
    // string.
    const wxString key = wxString::FromUTF8(c.input);
    EXPECT_EQ(Utf8(texts_.GetText(key)), c.expected);
    // A miss is the placeholder text; a stored text that looks like one is still a text.
    EXPECT_EQ(texts_.HasText(key), Utf8(texts_.GetText(key)) != "${" + std::string(c.input) + "}");
  }
}

// Expected outputs show a single left-to-right scan: in "$${NAME}" the first "$" is not followed
// by "{" and is kept, and in "${${NAME}}" the key read up to the first "}" is "${NAME", which has
// no text, so the whole span is kept and the inner placeholder is not scanned again.
TEST_F(MultiLangTexts, ExpandReplacesEachPlaceholderOnceAndKeepsEverythingElse) {
  const TextCase cases[] = {
      {"empty text", "", ""},
      {"no placeholder", "Lanternfly #{speed}/s", "Lanternfly #{speed}/s"},
      {"two placeholders of one key", "Hi ${NAME}, bye ${NAME}!", "Hi Ann, bye Ann!"},
      {"adjacent placeholders", "${NAME}${NAME}", "AnnAnn"},
      {"blanks around the key", "[${ NAME }] [${\tNAME\n}]", "[Ann] [Ann]"},
      {"blanks kept when missing", "[${ MISSING }]", "[${ MISSING }]"},
      {"missing key kept", "a ${MISSING} b", "a ${MISSING} b"},
      {"message with a placeholder is not expanded again", "<${GREETING}>", "<Hello ${NAME}>"},
      {"unclosed", "open ${NAME", "open ${NAME"},
      {"unclosed after a placeholder", "${NAME} and ${", "Ann and ${"},
      {"empty placeholder is the empty key", "(${})", "(the empty key)"},
      {"first definition wins", "${DUP}", "first"},
      {"case-sensitive keys", "${e_init}|${E_INIT}", "${e_init}|Init failed"},
      {"a placeholder inside braces", "${${NAME}}", "${${NAME}}"},
      {"not a placeholder", "$NAME {NAME} $ {NAME} $${NAME}", "$NAME {NAME} $ {NAME} $Ann"},
      {"key over two lines", "${NA\nME}", "${NA\nME}"},
      {"non-ASCII around and inside", "«${KO}» ${ÄÖ}", "«한국어 텍스트» ${ÄÖ}"},
      {"empty message", "[${EMPTY}]", "[]"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8(texts_.Expand(wxString::FromUTF8(c.input))), c.expected);
  }
}

TEST_F(MultiLangTexts, ExpandHandlesManyPlaceholdersInALongText) {
  // Each piece is 21 characters, so the text is 105,000 characters holding 10,000 placeholders;
  // every found one must be replaced and every missing one kept.
  const std::string text = Repeat("${NAME}, ${MISSING}; ", 5000);
  EXPECT_EQ(Utf8(texts_.Expand(text)), Repeat("Ann, ${MISSING}; ", 5000));
}

// The root's attribute values come back as the exact texts written, not parsed into a font or
// colour.
TEST_F(MultiLangTexts, RootFontAndColourBecomeTheDefaults) {
  EXPECT_EQ(texts_.GetDefaultFontText(), "DejaVu Serif Italic 9");
  EXPECT_EQ(texts_.GetDefaultColourText(), "#102030");
}

// ---------------------------------------------------------------------------------------------
// Which language section is read.

TEST(MultiLangSections, TheFirstRootLangWhoseCodeMatchesIgnoringCase) {
  // Code matching ignores case, so "EN" reads the same section as "en"; "fr" has a section that is
  // not a direct child of the root and "it" has none, so both give the placeholder.
  struct Case {
    const char* code;
    const char* name;  // text of NAME
  } const cases[] = {
      {"en", "Ann"},     {"EN", "Ann"},
      {"ko", "민지"},    {"fr", "${NAME}"},  // its section is not a child of the root
      {"it", "${NAME}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    MultiLang texts;
    texts.Load(Fixture("texts.xml"), c.code);
    EXPECT_EQ(Utf8(texts.GetText("NAME")), c.name);
    EXPECT_EQ(texts.GetDefaultColourText(), "#102030");  // read for any language
  }
}

// A document without the requested section still loads without an exception; the table is just
// empty, so lookups and expansion leave every placeholder as written.
TEST(MultiLangSections, NoSectionForTheLanguageLoadsAnEmptyTable) {
  MultiLang texts;
  ASSERT_NO_THROW(texts.Load(Fixture("no_matching_lang.xml"), "en"));
  EXPECT_EQ(Utf8(texts.GetText("E_INIT")), "${E_INIT}");
  EXPECT_EQ(Utf8(texts.Expand("Error: ${E_INIT}")), "Error: ${E_INIT}");
}

// ---------------------------------------------------------------------------------------------
// Default font and colour.

// What the texts mean as a font and a colour (the stock font and black here) is the user
// interface's to decide; the texts keep what the root says, or nothing.
TEST(MultiLangDefaults, EachLoadReplacesTheRootsFontAndColourTexts) {
  // Before any load, both default texts are empty.
  MultiLang fresh;
  EXPECT_EQ(fresh.GetDefaultFontText(), "");
  EXPECT_EQ(fresh.GetDefaultColourText(), "");

  // Loading texts.xml first means an empty expected value proves the second load cleared the
  // earlier text instead of keeping it.
  struct Case {
    const char* fixture;
    const char* font;
    const char* colour;
  } const cases[] = {
      {"fallbacks.xml", "", "the colour of lanterns"},
      {"no_matching_lang.xml", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    MultiLang texts;
    texts.Load(Fixture("texts.xml"), "en");  // non-default values first, then replaced
    texts.Load(Fixture(c.fixture), "en");
    EXPECT_EQ(texts.GetDefaultFontText(), c.font);
    EXPECT_EQ(texts.GetDefaultColourText(), c.colour);
  }
}

// ---------------------------------------------------------------------------------------------
// Documents that do not load.

TEST(MultiLangLoadFailures, BadDocumentsGiveTheirFixedErrorAndChangeNothing) {
  // An empty document gives kGetFailed, kept apart from kLoadFailed for content that fails to
  // parse; after either, NAME and the colour must still be those from texts.xml.
  struct Case {
    const char* fixture;
    const char* error;
  } const cases[] = {
      {"empty.xml", msg::kGetFailed},
      {"not_xml.txt", msg::kLoadFailed},
      {"latin1.xml", msg::kLoadFailed},
      {"truncated.xml", msg::kLoadFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    MultiLang texts;
    texts.Load(Fixture("texts.xml"), "en");
    EXPECT_EQ(ErrorOf([&] { texts.Load(Fixture(c.fixture), "en"); }), c.error);
    EXPECT_EQ(Utf8(texts.GetText("NAME")), "Ann");
    EXPECT_EQ(texts.GetDefaultColourText(), "#102030");
  }
}

TEST(MultiLangLoadFailures, AZeroByteEndsTheDocument) {
  // The first 20 characters end inside the code attribute, at "<texts><lang code='e", which the
  // last case relies on.
  const std::string document = "<texts><lang code='en'><msg id='A'>a</msg></lang></texts>";
  // clang-format off
  struct Case {
    // A single zero byte reads as no document and gives kGetFailed, like no bytes; bytes after the
    // first zero are never parsed.
    const char* name;
    std::string bytes;
    const char* error;  // empty: loads
  } const cases[] = {
      {"no bytes at all", "", msg::kGetFailed},
      {"only the terminator", std::string(1, '\0'), msg::kGetFailed},
      {"document and terminator", document + '\0', ""},
      {"whatever follows the terminator is not read", document + '\0' + "<<garbage", ""},
      {"a zero byte cuts the document short", document.substr(0, 20) + '\0' + document.substr(20), msg::kLoadFailed},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MultiLang texts;
    EXPECT_EQ(ErrorOf([&] { texts.LoadFromBytes(Bytes(c.bytes), "en"); }), c.error);
    // Only the cases that load go on to check that message A was stored.
    if (*c.error == '\0') {
      EXPECT_EQ(Utf8(texts.GetText("A")), "a");
    }
  }
}

TEST(MultiLangLoadFailures, InvalidUtf8AnywhereIsALoadError) {
  // Each piece is spliced into an otherwise well-formed message body, so any load error comes from
  // those bytes alone.
  const std::string pieces[] = {"\xC3\x28", "\xED\xA0\x80", "\xC0\xAF", "\xF8\x88\x80\x80\x80"};
  for (const std::string& bad : pieces) {
    MultiLang texts;
    const std::string document =
        "<texts><lang code='en'><msg id='A'>" + bad + "</msg></lang></texts>";
    EXPECT_EQ(ErrorOf([&] { texts.LoadFromBytes(Bytes(document), "en"); }), msg::kLoadFailed);
  }
}

TEST(MultiLangLoadFailures, DeeplyNestedDocumentsAreRefusedWithoutCrashing) {
  // A million levels, with or without closing tags, must give kLoadFailed; the test finishing at
  // all shows that the depth does not crash the process.
  const size_t levels = 1000000;
  const std::string closed =
      "<texts>" + Repeat("<a>", levels) + Repeat("</a>", levels) + "</texts>";
  const std::string unclosed = "<texts>" + Repeat("<a>", levels);
  for (const std::string* document : {&closed, &unclosed}) {
    MultiLang texts;
    EXPECT_EQ(ErrorOf([&] { texts.LoadFromBytes(Bytes(*document), "en"); }), msg::kLoadFailed);
  }
}

TEST(MultiLangLoadFailures, ModerateNestingBesideTheMessagesStillLoads) {
  // 2000 nested levels beside the section still load, so the refusal in the previous test sets in
  // somewhere above that depth.
  const std::string document = "<texts>" + Repeat("<a>", 2000) + Repeat("</a>", 2000) +
                               "<lang code='en'><msg id='A'>a</msg></lang></texts>";
  MultiLang texts;
  ASSERT_EQ(ErrorOf([&] { texts.LoadFromBytes(Bytes(document), "en"); }), "");
  EXPECT_EQ(Utf8(texts.GetText("A")), "a");
}

TEST(MultiLangLoadFailures, AHugeDocumentLoadsCompletely) {
  // Keys run K0 to K99999 because the loop stops below count, so checking both ends shows that
  // nothing was dropped.
  const int count = 100000;
  std::string document = "<texts><lang code='en'>";
  for (int i = 0; i < count; ++i) {
    document += "<msg id='K" + std::to_string(i) + "'>text " + std::to_string(i) + "</msg>";
  }
  document += "</lang></texts>";
  MultiLang texts;
  ASSERT_EQ(ErrorOf([&] { texts.LoadFromBytes(Bytes(document), "en"); }), "");
  EXPECT_EQ(Utf8(texts.GetText("K0")), "text 0");
  EXPECT_EQ(Utf8(texts.GetText("K99999")), "text 99999");
}

// The XML parser's cost grows with the square of one text's length, so a text far beyond any
// user interface text is refused instead of stalling start-up for minutes.
TEST(MultiLangLoadFailures, ATextFarLongerThanAnyMessageIsRefused) {
  // clang-format off
  struct Case {
    // Each line is 7 bytes: 4096 lines make 28,672 bytes and load, 131072 lines make 917,504 bytes
    // and are refused, whether as plain text, CDATA or inside a nested element that is not the
    // message's first text.
    const char* name;
    std::string content;
    const char* error;
  } const cases[] = {
      {"32 KiB of short lines", Repeat("a line\n", 4096), ""},
      {"1 MiB of short lines", Repeat("a line\n", 131072), msg::kLoadFailed},
      {"1 MiB of CDATA", "<![CDATA[" + Repeat("a line\n", 131072) + "]]>", msg::kLoadFailed},
      {"1 MiB in an ignored element", "<x>" + Repeat("a line\n", 131072) + "</x>", msg::kLoadFailed},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string document =
        "<texts><lang code='en'><msg id='A'>" + c.content + "</msg></lang></texts>";
    MultiLang texts;
    EXPECT_EQ(ErrorOf([&] { texts.LoadFromBytes(Bytes(document), "en"); }), c.error);
    if (*c.error == '\0') {
      // The one case that loads must return its content verbatim, newlines included.
      EXPECT_EQ(Utf8(texts.GetText("A")), c.content);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The document over HTTP.

TEST(MultiLangOverHttp, LoadsTheDocumentWithOneGet) {
  // Load accepts the server's URL in place of a path; exactly one GET is expected, so a successful
  // fetch is not repeated.
  HttpTestServer server;
  server.Route("/texts/lang.xml", HttpReply::Text(ReadFileText(Fixture("texts.xml"))));
  MultiLang texts;
  texts.Load(server.Url("/texts/lang.xml"), "en");
  EXPECT_EQ(Utf8(texts.GetText("NAME")), "Ann");
  EXPECT_EQ(Utf8(texts.GetText("KO")), "한국어 텍스트");
  const std::vector<HttpRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
}

// An empty HTTP body and a truncated one map to the same errors as the matching files.
TEST(MultiLangOverHttp, FailuresOfTheFetchReachTheCaller) {
  HttpTestServer server;
  server.Route("/empty.xml", HttpReply::Text(""));
  server.Route("/broken.xml", HttpReply::Text(ReadFileText(Fixture("truncated.xml"))));
  MultiLang texts;
  EXPECT_EQ(ErrorOf([&] { texts.Load(server.Url("/empty.xml"), "en"); }), msg::kGetFailed);
  EXPECT_EQ(ErrorOf([&] { texts.Load(server.Url("/broken.xml"), "en"); }), msg::kLoadFailed);

  // The third failed attempt's own error is passed on.
  const size_t before = server.RequestCount();
  // The unrouted path must cost exactly three requests, and the error returned is the 404 status
  // message from the last one.
  EXPECT_EQ(ErrorOf([&] { texts.Load(server.Url("/missing.xml"), "en"); }),
            curler_messages::Status(404));
  EXPECT_EQ(server.RequestCount() - before, 3u);

  // A port the test server reports as unused, so the connection is expected to fail.
  const std::string refused =
      "http://127.0.0.1:" + std::to_string(HttpTestServer::UnusedPort()) + "/lang.xml";
  const std::string error = ErrorOf([&] { texts.Load(refused, "en"); });
  EXPECT_FALSE(error.empty());
  // A connection failure must carry its own non-empty error, not the empty-document kGetFailed.
  EXPECT_NE(error, msg::kGetFailed);
}

// ---------------------------------------------------------------------------------------------
// Choosing the language.

TEST(MultiLangLanguage, CodeForEachLanguageOfTheLibrary) {
  // Unknown and English variants give "en", regional variants give their base code, and Japanese,
  // Traditional Chinese and Dutch give "ko" in these expectations.
  struct Case {
    int language;
    const char* code;
  } const cases[] = {
      {wxLANGUAGE_UNKNOWN, "en"},
      {wxLANGUAGE_ENGLISH, "en"},
      {wxLANGUAGE_ENGLISH_UK, "en"},
      {wxLANGUAGE_ENGLISH_US, "en"},
      {wxLANGUAGE_PORTUGUESE_BRAZILIAN, "pt"},
      {wxLANGUAGE_PORTUGUESE, "pt"},
      {wxLANGUAGE_SPANISH_MEXICAN, "es"},
      {wxLANGUAGE_POLISH, "pl"},
      {wxLANGUAGE_FRENCH_CANADIAN, "fr"},
      {wxLANGUAGE_GERMAN_SWISS, "de"},
      {wxLANGUAGE_TURKISH, "tr"},
      {wxLANGUAGE_ITALIAN, "it"},
      {wxLANGUAGE_KOREAN, "ko"},
      {wxLANGUAGE_JAPANESE, "ko"},
      {wxLANGUAGE_CHINESE_TRADITIONAL, "ko"},
      {wxLANGUAGE_DUTCH, "ko"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    EXPECT_EQ(Utf8(MultiLang::LanguageCodeFor(c.language)), c.code);
  }
}

// The system language is read from the environment of a whole process, so each case runs the
// probe program as a child under one locale, compiled at test time into a private folder.
class MultiLangSystemLanguage : public testing::Test {
 protected:
  // Without localedef, locales_ stays null and SetUp skips every test; otherwise four localedef
  // children build in parallel into files named like the LANG values Probe passes, and any nonzero
  // exit sets failed_ so that tests fail instead of being skipped.
  static void SetUpTestSuite() {
    const std::string localedef = FindProgram("localedef");
    if (localedef.empty()) return;
    locales_ = new TempDir();
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (const char* locale : {"ja_JP", "en_GB", "pt_BR", "de_DE"}) {
      children.push_back(std::make_unique<ChildProcess>(
          std::vector<std::string>{localedef, "-i", locale, "-f", "UTF-8",
                                   locales_->File(std::string(locale) + ".UTF-8")},
          std::map<std::string, std::string>{}));
    }
    for (auto& child : children) {
      if (child->Wait(std::chrono::seconds(120)) != 0) failed_ = true;
    }
  }
  // Resets the pointer after deleting it, so a later run of the suite starts again from a null
  // folder.
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }

  // Skipping needs no locales, but a failed build must fail each test, because its results would
  // not reflect the locale.
  void SetUp() override {
    if (!locales_) GTEST_SKIP() << "localedef is not installed, so no locale can be made";
    ASSERT_FALSE(failed_) << "localedef could not make the test locales";
  }

  // "code" or "code WHO-text" as the probe writes it.
  std::string Probe(const std::string& lang, const std::string& document = std::string()) {
    // The probe writes its answer to a file in a private scratch folder; LOCPATH points at the
    // compiled locales, and the LC_ALL, LC_CTYPE, LC_MESSAGES and LANGUAGE variables are set empty
    // so that LANG alone decides the locale.
    TempDir scratch;
    const std::string out = scratch.File("probe.txt");
    std::vector<std::string> argv{LF_MULTILANG_PROBE, out};
    if (!document.empty()) argv.push_back(document);
    ChildProcess child(argv, {{"LOCPATH", locales_->Path().string()},
                              {"LANG", lang},
                              {"LC_ALL", ""},
                              {"LC_CTYPE", ""},
                              {"LC_MESSAGES", ""},
                              {"LANGUAGE", ""}});
    EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0) << "probe under LANG=" << lang;
    return ReadFileText(out);
  }

  // Static so the locales are built once and shared by every test in the suite.
  static TempDir* locales_;
  static bool failed_;
};

TempDir* MultiLangSystemLanguage::locales_ = nullptr;
bool MultiLangSystemLanguage::failed_ = false;

// "C" and a locale that was never compiled both fall back to "en"; Japanese gives "ko", as
// LanguageCodeFor does.
TEST_F(MultiLangSystemLanguage, ChoiceFollowsTheUsersLocale) {
  struct Case {
    const char* lang;
    const char* code;
  } const cases[] = {
      {"ja_JP.UTF-8", "ko"}, {"en_GB.UTF-8", "en"}, {"pt_BR.UTF-8", "pt"},
      {"de_DE.UTF-8", "de"}, {"C", "en"},           {"xx_YY.UTF-8", "en"},  // not installed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    EXPECT_EQ(Probe(c.lang), c.code);
  }
}

TEST_F(MultiLangSystemLanguage, LoadReadsTheSectionOfTheChosenLanguage) {
  // A Japanese system reads the "ko" section even though the document has a "ja" one.
  EXPECT_EQ(Probe("ja_JP.UTF-8", Fixture("languages.xml")), "ko korean");
  // With a document, the probe adds the WHO text it read: the placeholder when the section is
  // absent, and "error" when the load fails.
  EXPECT_EQ(Probe("en_GB.UTF-8", Fixture("languages.xml")), "en english");
  EXPECT_EQ(Probe("pt_BR.UTF-8", Fixture("no_matching_lang.xml")), "pt ${WHO}");
  EXPECT_EQ(Probe("de_DE.UTF-8", Fixture("empty.xml")), "de error");
}

// ---------------------------------------------------------------------------------------------
// The bundled demo's document.

TEST(MultiLangDemoDocument, EveryLanguageHasEveryTextTheProgramAndTheDemoUse) {
  // The keys the program looks up itself, then those the demo configuration names.
  std::set<std::string> keys = {"E_INIT",
                                "E_RERUN",
                                "E_DOWNLOAD",
                                "E_UNEXPECTED",
                                "E_DISKFULL",
                                "S_RESUME",
                                "S_CANNOT_MKDIR",
                                "S_CANNOT_WRITEDIR",
                                "S_CANNOT_REMOVE",
                                "S_UNCOMPRESSING",
                                "S_ARE_YOU_SURE_MESSAGE",
                                "S_ARE_YOU_SURE_MESSAGE_YES",
                                "S_PREPARING"};
  // Comments are cut out first so that a placeholder shown in a comment is not counted as a key;
  // each pass searches again from the start because the previous comment has been erased.
  std::string game = ReadFileText(std::string(LF_SOURCE_DIR) + "/demo/config/game.xml");
  for (size_t open = game.find("<!--"); open != std::string::npos; open = game.find("<!--")) {
    game.erase(open, game.find("-->", open) + 3 - open);  // a comment may show a placeholder
  }
  wxString rest = wxString::FromUTF8(game);
  // Captures everything between "${" and the next "}"; after each match, rest is erased up to the
  // match's end so the next Matches call finds the following placeholder.
  wxRegEx placeholder("\\$\\{([^\\}]*)\\}");
  size_t start = 0;
  size_t length = 0;
  while (placeholder.Matches(rest) && placeholder.GetMatch(&start, &length)) {
    keys.insert(Utf8(placeholder.GetMatch(rest, 1)));
    rest.erase(0, start + length);
  }
  // The set already holds 13 built-in keys and ignores duplicates, so a larger size means the demo
  // configuration added at least one new key.
  EXPECT_GT(keys.size(), 13u) << "the demo game configuration names no texts";

  const std::string location = std::string(LF_SOURCE_DIR) + "/demo/config/lang.xml";
  // Each language must give every key a non-empty text that is neither its placeholder nor
  // contains "${", since expansion is single-pass and would leave a nested placeholder showing.
  for (const char* code : {"en", "ko", "pt", "es", "pl", "fr", "de", "tr", "it"}) {
    MultiLang texts;
    ASSERT_EQ(ErrorOf([&] { texts.Load(location, code); }), "");
    for (const std::string& key : keys) {
      const std::string text = Utf8(texts.GetText(key));
      EXPECT_FALSE(text.empty() || text == "${" + key + "}") << code << " lacks " << key;
      EXPECT_EQ(text.find("${"), std::string::npos) << code << " " << key;
    }
    // Checked only when the demo configuration uses this key; its text must keep the "#{speed}"
    // token, which Expand leaves untouched.
    if (keys.count("S_DOWNLOAD_RATE")) {
      EXPECT_NE(Utf8(texts.GetText("S_DOWNLOAD_RATE")).find("#{speed}"), std::string::npos) << code;
    }
  }
}
