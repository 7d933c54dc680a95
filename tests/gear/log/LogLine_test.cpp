/*
 * Checks the helpers behind every log line: how the stamp, tag and message are laid out, the rule
 * that adds a line feed only when one is missing, and the text a catch-all handler gets for the
 * exception in flight. Each test is driven by a table, so a new case is one more row.
 */
#include "gear/log/LogLine.h"

#include <functional>
#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

TEST(LogLineTest, FormatsStampTagAndMessageWithoutSeparator) {
  struct Case {
    wxDateTime when;
    const char* tag;
    const char* message;
    const char* expected;
  };
  // The rows show the layout: a two-digit year, then month, day, a space and the time, with the
  // tag right after. Percent signs pass through as written, so the message is never treated as a
  // format. An empty message still keeps the tag.
  const Case cases[] = {
      {wxDateTime(24, wxDateTime::May, 2013, 14, 3, 22), lf::log_line::kErrorTag, "Fail to stop thread",
       "130524 14:03:22[E] Fail to stop thread"},
      {wxDateTime(2, wxDateTime::Jan, 2009, 3, 4, 5), lf::log_line::kWarnTag, "padded",
       "090102 03:04:05[W] padded"},
      {wxDateTime(31, wxDateTime::Dec, 2099, 23, 59, 59), lf::log_line::kDebugTag, "50% %s %d",
       "991231 23:59:59[D] 50% %s %d"},
      {wxDateTime(1, wxDateTime::Jan, 2000, 0, 0, 0), lf::log_line::kErrorTag, "",
       "000101 00:00:00[E] "},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE names the failing row, since every row reports from the same line.
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(lf::log_line::Format(c.when, c.tag, c.message), c.expected);
  }
}

TEST(LogLineTest, AppendsALineFeedOnlyWhenMissing) {
  EXPECT_EQ(lf::log_line::WithLineEnd("a"), "a\n");
  EXPECT_EQ(lf::log_line::WithLineEnd("a\n"), "a\n");
  EXPECT_EQ(lf::log_line::WithLineEnd("a\n\n"), "a\n\n");
  // Only a trailing '\n' counts as a line end, so a lone carriage return still gets a line feed
  // added after it.
  EXPECT_EQ(lf::log_line::WithLineEnd("a\r"), "a\r\n");
  EXPECT_EQ(lf::log_line::WithLineEnd(""), "\n");
}

TEST(LogLineTest, CaughtTextTellsWhatACatchAllHandles) {
  struct NotStandard {};
  struct Case {
    const char* name;
    std::function<void()> thrower;
    wxString expected;
  };
  // A std::exception yields its what() text read as UTF-8. Anything else, even an int, yields
  // kUnknownException.
  const Case cases[] = {
      {"runtime error", [] { throw std::runtime_error("disk gone"); }, "disk gone"},
      {"allocation", [] { throw std::bad_alloc(); }, std::bad_alloc().what()},
      {"UTF-8 text", [] { throw std::runtime_error("caf\xC3\xA9"); },
       wxString::FromUTF8("caf\xC3\xA9")},
      {"no std::exception", [] { throw NotStandard(); }, lf::log_line::kUnknownException},
      {"an int", [] { throw 7; }, lf::log_line::kUnknownException},
  };
  for (const Case& c : cases) {
    wxString caught;
    try {
      c.thrower();
    } catch (...) {
      // CaughtText is called inside catch (...), while the exception is still in flight. A thrower
      // that threw nothing would leave caught empty and fail its row.
      caught = lf::log_line::CaughtText();
    }
    EXPECT_EQ(caught, c.expected) << c.name;
  }
}
