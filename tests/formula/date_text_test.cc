// parseDate reads a date text whole or not at all: the phrase reader refuses
// a text with digits, a time or an offset it does not read, so no date
// function sees a half-read date. Its relative words are found anywhere in
// the text, inside longer words too, so a bare weekday is a phrase.
#include <gtest/gtest.h>

#include "formula_test_util.h"

namespace morvix::formula {
namespace {

using testkit::Evaluator;
using testkit::TextCase;

TEST(DateTextTest, ReadWholeOrRefused) {
  DateReference ref;
  // Wednesday 6 March 2024, 10:15:30 UTC.
  ManualClock clock(TimePoint(std::chrono::seconds(1709720130)));
  ref.clock = &clock;
  ref.zone = dates::Zone::Utc();
  auto utc = [&](std::string_view text) {
    auto r = ParseDate(Value::Text(std::string(text)), ref);
    return r ? r->In(dates::Zone::Utc()).ToString()
             : "error: " + r.error().Text();
  };
  struct Case {
    std::string_view in, out;
  } cases[] = {
      // Texts whose weekday or zone name holds a relative word ("day") were
      // read in part by the phrase reader; they are dates.
      {"Fri Jul 03 2015 18:04:07 GMT+0100 (GMT Daylight Time)",
       "2015-07-03 17:04:07 +0000 UTC"},
      {"Wednesday, 2 Feb 2018 09:1:00 -0300", "2018-02-02 12:01:00 +0000 UTC"},
      {"Monday 2024-03-04 9:5", "2024-03-04 09:05:00 +0000 UTC"},
      {"Thursday 7 March 2024 10:00 CET+0100", "2024-03-07 09:00:00 +0000 UTC"},
      // Texts no reader reads whole are errors, whatever phrase they hold.
      {"Saturday 9 March 2024 10:00 XYZ",
       "error: unable to parse date: Saturday 9 March 2024 10:00 XYZ"},
      {"Daylight 2024-03-04 9:5:1:2",
       "error: unable to parse date: Daylight 2024-03-04 9:5:1:2"},
      {"next monday 2024-03-04 9:5:1:2",
       "error: unable to parse date: next monday 2024-03-04 9:5:1:2"},
      {"tomorrow 10:00 PST", "error: unable to parse date: tomorrow 10:00 PST"},
      {"in 2 days +0200", "error: unable to parse date: in 2 days +0200"},
      // Relative words count inside longer words too ("day" in "friday"):
      // a bare weekday is read by the phrase reader; a word holding one
      // that is no phrase is still no date.
      {"friday", "2024-03-08 10:15:30 +0000 UTC"},
      {"SATURDAY", "2024-03-09 10:15:30 +0000 UTC"},
      {"Daylight", "error: unable to parse date: Daylight"},
      {"next friday", "2024-03-08 10:15:30 +0000 UTC"},
      {"in 3 days", "2024-03-09 10:15:30 +0000 UTC"},
      {"within 2 weeks", "2024-03-20 10:15:30 +0000 UTC"},
      {"Tomorrow at 17:30", "2024-03-07 17:30:00 +0000 UTC"},
      {"5 march next year", "2025-03-05 10:15:30 +0000 UTC"},
  };
  for (const Case& c : cases) EXPECT_EQ(utc(c.in), c.out) << c.in;
}

TEST(DateTextTest, DateFunctionsSeeTheWholeText) {
  Evaluator e;
  TextCase cases[] = {
      {"isdate(\"Wednesday, 2 Feb 2018 09:1:00 -0300\")", "true"},
      {"isdate(\"Wednesday 9:5:1:2\")", "false"},
      {"isdate(\"friday\")", "true"},
      {"validateDate(\"monday\")", "true"},
      {"dateMath(\"friday\")", "2024-03-08"},
      {"isdate(\"daylight\")", "false"},
      {"validateDate(\"next week 10:5\")", "false"},
      {"validateDate(\"next week\")", "true"},
      {"dateMath(\"Monday 2024-03-04 9:5\")", "2024-03-04"},
      {"dateMath(\"Thursday 7 March 2024 23:30 CET-0100\", \"days\", 1)",
       "2024-03-08"},
      {"dateMath(\"next week 10:5\", \"days\", 1)",
       "error: invalid date format: unable to parse date: next week 10:5"},
      {"formatdate(\"Sun, 3 Jan 2021 00:12:23 +0800 (GMT+08:00)\", "
       "\"yyyy-MM-dd HH:mm Z\")",
       "2021-01-03 00:12 +0800"},
      {"daysBetween(\"14/Jun/2022:23:30:00 -0700\", "
       "\"2022-06-16T09:00:00-07:00\")",
       "2"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
}

}  // namespace
}  // namespace morvix::formula
