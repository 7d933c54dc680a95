// The narrow rules in a UTF-8 locale, where they agree, and in the C locale, which holds ASCII
// only and where they part ways.
#include "gear/text/NarrowText.h"

#include <string>

#include <gtest/gtest.h>

#include "CTypeLocale.h"

namespace {

using test_support::CTypeLocale;

const wxString kLatin = wxString::FromUTF8("caf\xC3\xA9");                // café
const wxString kBeyond = wxString::FromUTF8("caf\xC3\xA9 \xE2\x82\xAC");  // café €

}  // namespace

TEST(NarrowText, Utf8IsAlwaysUtf8) {
  EXPECT_EQ(lf::narrow_text::Utf8(kBeyond), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(lf::narrow_text::FromUtf8("caf\xC3\xA9 \xE2\x82\xAC"), kBeyond);
  EXPECT_EQ(lf::narrow_text::FromUtf8("caf\xE9"), wxString());  // not UTF-8
  EXPECT_EQ(lf::narrow_text::Utf8(wxString()), "");
}

TEST(NarrowText, EachRuleInAUtf8Locale) {
  CTypeLocale locale("C.UTF-8");
  if (!locale.ok()) GTEST_SKIP() << "no C.UTF-8 locale";
  for (auto rule : {lf::narrow_text::ForLog, lf::narrow_text::ForService, lf::narrow_text::ForPath}) {
    EXPECT_EQ(rule(kBeyond), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(rule(wxString()), "");
  }
  EXPECT_EQ(lf::narrow_text::FromService("caf\xC3\xA9"), kLatin);
  // Not UTF-8: read as Latin-1 rather than lost.
  EXPECT_EQ(lf::narrow_text::FromService("caf\xE9"), kLatin);
  EXPECT_EQ(lf::narrow_text::FromService(""), wxString());
}

TEST(NarrowText, ALocaleThatCannotHoldTheText) {
  CTypeLocale locale("C");
  ASSERT_TRUE(locale.ok());
  // The log line stays in one encoding; the service text and the path keep every character.
  EXPECT_EQ(lf::narrow_text::ForLog(kBeyond), "caf_ _");
  EXPECT_EQ(lf::narrow_text::ForService(kBeyond), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(lf::narrow_text::ForPath(kBeyond), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(lf::narrow_text::ForLog("plain"), "plain");
  EXPECT_EQ(lf::narrow_text::ForService("plain"), "plain");
}
