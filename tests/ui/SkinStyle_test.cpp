// The configuration's skin texts and picture bytes as fonts, colours and images: the fallbacks
// (a control's text, else the stock font or black; a window's text, else the multi-language
// document's, else the stock font or black) and what the loaded fixtures come to.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "HttpTestServer.h"
#include "TempDir.h"
#include "config/GameConfig.h"
#include "config/GameConfigLoader.h"
#include "config/MultiLang.h"
#include "ui/SkinStyle.h"

using lf::SkinColour;
using lf::SkinFont;
using lf::SkinPicture;
using test_support::HttpReply;
using test_support::HttpTestServer;
using test_support::TempDir;

namespace {

// LF_SOURCE_DIR is a string literal macro, joined to the folder suffix at compile time.
const std::string kGameConfigFixtures = LF_SOURCE_DIR "/tests/config/fixtures/gameconfig/";
const std::string kMultiLangFixtures = LF_SOURCE_DIR "/tests/config/fixtures/multilang/";

// The defaults differ from the stock ones so that a fall-back to either is visible.
std::unique_ptr<MultiLang> MakeTexts() {
  // The root's font, DejaVu Serif Italic 9, and colour, #102030, are the defaults that the later
  // tests expect whenever a window falls back.
  const std::string document =
      "<texts font=\"DejaVu Serif Italic 9\" color=\"#102030\"><lang code=\"en\">"
      "<msg id=\"TITLE\">Lanternfly</msg>"
      "<msg id=\"SITE\">http://lanternfly.test</msg>"
      "<msg id=\"NAMED_COLOUR\">red</msg>"
      "</lang></texts>";
  auto texts = std::make_unique<MultiLang>();
  // Read from bytes for language en, with no file involved.
  texts->LoadFromBytes(ByteBuffer(document.begin(), document.end()), "en");
  return texts;
}

// Encodes an image as PNG bytes in memory, to be served over HTTP or passed straight to
// SkinPicture; a failed save is reported as a test failure, but whatever was written is still
// returned.
std::string PngOf(const wxImage& image) {
  wxMemoryOutputStream out;
  EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
  std::string bytes(out.GetSize(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

TEST(SkinStyle, TheFirstReadableTextWinsElseStockFontAndBlack) {
  // SkinColour takes the first text that parses as a colour (hex, rgb() or a colour name), passes
  // over empty and unreadable ones, and gives black when none parses.
  struct Case {
    const char* name;
    StyleTexts texts;
    wxColour colour;
  } const colours[] = {
      {"none", {}, *wxBLACK},
      {"empty", {""}, *wxBLACK},
      {"unknown", {"banana"}, *wxBLACK},
      {"hex", {"#12AB34"}, wxColour(0x12, 0xAB, 0x34)},
      {"rgb", {"rgb(1, 2, 3)"}, wxColour(1, 2, 3)},
      {"name", {"red"}, wxColour(255, 0, 0)},
      {"unknown, then the fallback", {"banana", "#102030"}, wxColour(0x10, 0x20, 0x30)},
      {"empty, then the fallback", {"", "#102030"}, wxColour(0x10, 0x20, 0x30)},
      {"the first readable", {"#010203", "#102030"}, wxColour(1, 2, 3)},
      {"nothing readable", {"", "the colour of lanterns"}, *wxBLACK},
  };
  for (const Case& c : colours) EXPECT_EQ(SkinColour(c.texts), c.colour) << c.name;

  // SkinFont also skips empty texts and gives the normal stock font when nothing is left. A text
  // names the face, then the style or weight, then the size: DejaVu Serif Italic 9 is italic at 9
  // points.
  EXPECT_EQ(SkinFont({}), *wxNORMAL_FONT);
  EXPECT_EQ(SkinFont({""}), *wxNORMAL_FONT);
  EXPECT_EQ(SkinFont({"", ""}), *wxNORMAL_FONT);
  const wxFont fallback = SkinFont({"", "DejaVu Serif Italic 9"});
  EXPECT_EQ(fallback.GetStyle(), wxFONTSTYLE_ITALIC);
  EXPECT_EQ(fallback.GetPointSize(), 9);
  // When both texts parse, the first wins: bold at 14, not italic at 9.
  const wxFont own = SkinFont({"DejaVu Sans Bold 14", "DejaVu Serif Italic 9"});
  EXPECT_EQ(own.GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(own.GetPointSize(), 14);
}

TEST(SkinStyle, LoadedWindowAndControlsComeToTheirFontsAndColours) {
  auto texts = MakeTexts();
  GameConfig config;
  // The texts are passed to the loader, so the window can fall back to their defaults where its
  // own entries do not parse.
  GameConfigLoader(kGameConfigFixtures + "sections.xml", &config).LoadDocument(*texts);
  const Window& window = config.GetWindow();
  // Empty font and unknown colour: the multi-language defaults.
  EXPECT_EQ(SkinColour(window.colours), wxColour(0x10, 0x20, 0x30));
  EXPECT_EQ(SkinFont(window.fonts).GetStyle(), wxFONTSTYLE_ITALIC);
  EXPECT_EQ(SkinFont(window.fonts).GetPointSize(), 9);

  const std::vector<ControlEntry>& ctrls = window.ctrls;
  // The sections fixture holds eight controls; colours[i] is the expected colour of each in
  // document order, and none of them yields a decodable picture.
  ASSERT_EQ(ctrls.size(), 8u);
  const wxColour colours[] = {*wxBLACK,          *wxBLACK,           wxColour(0x12, 0xAB, 0x34),
                              wxColour(1, 2, 3), *wxBLACK,           *wxBLACK,
                              *wxBLACK,          wxColour(255, 0, 0)};
  for (size_t i = 0; i < ctrls.size(); ++i) {
    EXPECT_EQ(SkinColour(ctrls[i].colours), colours[i]) << ctrls[i].id;
    EXPECT_FALSE(SkinPicture(ctrls[i].picture).IsOk()) << ctrls[i].id;
  }
  // Unknown colour and empty font on a control: black and the normal stock font.
  EXPECT_EQ(SkinFont(ctrls[1].fonts), *wxNORMAL_FONT);
  // Control 2 has a font text of its own, bold at 14 points.
  EXPECT_EQ(SkinFont(ctrls[2].fonts).GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(SkinFont(ctrls[2].fonts).GetPointSize(), 14);

  // Without a window section: the normal stock font and black, not the texts' defaults.
  GameConfig minimal;
  GameConfigLoader(kGameConfigFixtures + "minimal.xml", &minimal).LoadDocument(*texts);
  EXPECT_EQ(SkinFont(minimal.GetWindow().fonts), *wxNORMAL_FONT);
  EXPECT_EQ(SkinColour(minimal.GetWindow().colours), *wxBLACK);

  // The demo configuration from the source tree is checked too, so a change to the demo's download
  // font or window colour shows up here.
  GameConfig demo;
  GameConfigLoader(LF_SOURCE_DIR "/demo/config/game.xml", &demo).LoadDocument(*texts);
  ASSERT_NE(demo.FindCtrl("download"), nullptr);
  EXPECT_EQ(SkinFont(demo.FindCtrl("download")->fonts).GetPointSize(), 11);
  EXPECT_EQ(SkinFont(demo.FindCtrl("download")->fonts).GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(SkinColour(demo.GetWindow().colours), wxColour("#252525"));
}

// The multi-language root's font and colour, as a window without its own comes to them.
TEST(SkinStyle, MultiLangDefaultsFallBackToStockFontAndBlack) {
  // A window's font and colour when its own texts are empty, leaving only the multi-language
  // defaults.
  const auto windowOf = [](const MultiLang& texts) {
    return std::make_pair(SkinFont({"", texts.GetDefaultFontText()}),
                          SkinColour({"", texts.GetDefaultColourText()}));
  };
  MultiLang texts;
  texts.Load(kMultiLangFixtures + "texts.xml", "en");
  const auto [font, colour] = windowOf(texts);
  EXPECT_EQ(font.GetStyle(), wxFONTSTYLE_ITALIC);
  EXPECT_EQ(font.GetPointSize(), 9);
  EXPECT_EQ(colour, wxColour(0x10, 0x20, 0x30));

  // A MultiLang that was never loaded gives the stock font and black.
  EXPECT_EQ(windowOf(MultiLang()), std::make_pair(*wxNORMAL_FONT, *wxBLACK));
  // Loading a second document replaces the first one's defaults rather than keeping them: after
  // either fixture, both fall back to stock.
  for (const char* fixture : {"fallbacks.xml", "no_matching_lang.xml"}) {
    MultiLang replaced;
    replaced.Load(kMultiLangFixtures + "texts.xml", "en");
    replaced.Load(kMultiLangFixtures + fixture, "en");
    EXPECT_EQ(windowOf(replaced), std::make_pair(*wxNORMAL_FONT, *wxBLACK)) << fixture;
  }
}

TEST(SkinStyle, FetchedPicturesAreDecodedWhateverTheirFormatBrokenOnesGiveNone) {
  // A 3×2 picture in one colour with its bottom-right pixel changed, so that both the size and the
  // placement of pixels are checked after the round trip.
  wxImage picture(3, 2);
  picture.SetRGB(wxRect(0, 0, 3, 2), 200, 30, 40);
  picture.SetRGB(2, 1, 1, 2, 3);
  HttpTestServer server;
  // One route serves real PNG bytes and the other plain text under a .png name, so decoding has to
  // go by the content.
  server.Route("/img/logo.png", HttpReply::Text(PngOf(picture)));
  server.Route("/img/note.png", HttpReply::Text("not a picture"));
  TempDir dir;
  // The controls point to the pictures by URL, and loading the configuration fetches them; the
  // control with no img attribute gets no picture.
  const std::string path = dir.Write(
      "game.xml", "<config><window><ctrl id=\"logo\" img=\"" + server.Url("/img/logo.png") +
                      "\"/><ctrl id=\"note\" img=\"" + server.Url("/img/note.png") +
                      "\"/><ctrl id=\"none\"/></window></config>");
  auto texts = MakeTexts();
  GameConfig config;
  GameConfigLoader(path, &config).LoadDocument(*texts);

  const wxImage logo = SkinPicture(config.FindCtrl("logo")->picture);
  ASSERT_TRUE(logo.IsOk());
  EXPECT_EQ(logo.GetSize(), wxSize(3, 2));
  EXPECT_EQ(logo.GetRed(0, 0), 200);
  EXPECT_EQ(logo.GetBlue(2, 1), 3);
  EXPECT_FALSE(SkinPicture(config.FindCtrl("note")->picture).IsOk());
  EXPECT_FALSE(SkinPicture(config.FindCtrl("none")->picture).IsOk());
  // Half of a valid PNG has to give no image, not a partial one.
  const std::string png = PngOf(picture);
  EXPECT_FALSE(SkinPicture(png.substr(0, png.size() / 2)).IsOk());  // cut short
}
