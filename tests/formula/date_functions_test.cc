/*
 * Checks how the formula functions read, move, compare and format dates, mostly through tables of
 * formula text and the text each must give, errors included. Formulas go through an Evaluator,
 * whose context holds the reference zone and whose clock decides what words such as today mean; a
 * test that needs other conditions sets them before evaluating. Where a test needs a date in a
 * named zone or in the year 10000, it builds the value with At and calls the builtin directly.
 */
#include <gtest/gtest.h>

#include "formula/builtins.h"
#include "formula_test_util.h"

namespace morvix::formula {
namespace {

using testkit::Evaluator;
using testkit::TextCase;

TEST(DateFunctionsTest, ParseDate) {
  DateReference ref;
  // 1709720130 is 10:15:30 UTC on Wednesday 6 March 2024; the relative phrases below count from
  // it.
  ManualClock clock(TimePoint(std::chrono::seconds(1709720130)));
  ref.clock = &clock;
  ref.zone = dates::Zone::Utc();
  auto text = [&](Value v) {
    auto r = ParseDate(v, ref);
    return r ? r->ToString() : "error: " + r.error().Text();
  };
  EXPECT_EQ(text(Value::Text("2024-03-05")), "2024-03-05 00:00:00 +0000 UTC");
  // A relative word keeps the clock's time of day, while a plain date such as the one above is
  // read as midnight.
  EXPECT_EQ(text(Value::Text("tomorrow")), "2024-03-07 10:15:30 +0000 UTC");
  EXPECT_EQ(text(Value::Text("")), "error: empty date string");
  EXPECT_EQ(text(Value()), "error: empty date string");
  EXPECT_EQ(text(Value::Text("no date here")),
            "error: unable to parse date: no date here");
  // Day-first layouts catch what month-first reading refuses.
  EXPECT_EQ(text(Value::Text("31-12-2024")), "2024-12-31 00:00:00 +0000 UTC");
  // Month-first wins where both readings are possible, so 5-3 is 3 May and not 5 March; the
  // two-digit year 69 becomes 1969.
  EXPECT_EQ(text(Value::Text("5-3-69")), "1969-05-03 00:00:00 +0000 UTC");
  EXPECT_EQ(text(Value::Text("31-02-2024")),
            "error: unable to parse date: 31-02-2024");
  // Years 1 to 9999 are read, far beyond what the clock's time points hold;
  // year 0 and phrases that leave the range are not.
  struct Case {
    // The rows also show which layout wins: 01-02-9999 is 2 January by month first, while
    // 31-12-9999 can only be day first. 2262-04-12 is the day after a signed 64-bit count of
    // nanoseconds from 1970 runs out. The phrase "in 500 years" adds to 2024 and gives 2524; "in
    // 8000 years" would give 10024 and is refused.
    std::string_view in, out;
  } cases[] = {
      {"0001-01-01", "0001-01-01 00:00:00 +0000 UTC"},
      {"9999-12-31T23:59:59.999999999Z",
       "9999-12-31 23:59:59.999999999 +0000 UTC"},
      {"01-02-9999", "9999-01-02 00:00:00 +0000 UTC"},
      {"31-12-9999", "9999-12-31 00:00:00 +0000 UTC"},
      {"29-02-0004", "0004-02-29 00:00:00 +0000 UTC"},
      {"02/29/9996", "9996-02-29 00:00:00 +0000 UTC"},
      {"0099-03-05", "0099-03-05 00:00:00 +0000 UTC"},
      {"1600-01-01", "1600-01-01 00:00:00 +0000 UTC"},
      {"2262-04-12", "2262-04-12 00:00:00 +0000 UTC"},
      {"in 500 years", "2524-03-06 10:15:30 +0000 UTC"},
      {"0000-12-31", "error: unable to parse date: 0000-12-31"},
      {"31-12-0000", "error: unable to parse date: 31-12-0000"},
      {"in 8000 years", "error: unable to parse date: in 8000 years"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(Value::Text(std::string(c.in))), c.out) << c.in;
  }
  // A date value is taken as it is, without parsing; the default Time is the first moment of year
  // 1, not of 1970.
  EXPECT_EQ(text(Value::Date(dates::DateTime::FromTime(Time()))),
            "0001-01-01 00:00:00 +0000 UTC");
  // Relative phrases are only tried when a relative word is present.
  EXPECT_EQ(text(Value::Text("15/03")), "error: unable to parse date: 15/03");
  // The word next lets the phrase be tried: 15/03 sets the day and month, "next year" turns 2024
  // into 2025, and the time of day comes from the clock.
  EXPECT_EQ(text(Value::Text("15/03 next year")),
            "2025-03-15 10:15:30 +0000 UTC");
  dates::DateTime t(TimePoint(std::chrono::seconds(1709720130)),
                    dates::Zone::Fixed(19800));
  // The value keeps its own zone although ref.zone is UTC: 19800 seconds are 5 h 30 min, so
  // 10:15:30 shows as 15:45:30. The offset is printed twice because it also stands where a zone's
  // name would.
  EXPECT_EQ(text(Value::Date(t)), "2024-03-06 15:45:30 +0530 +0530");
}

// A step in months or years changes those first, then carries any days the new month lacks into
// the next one. 2024-01-31 plus one month is 31 February, two days past the 29th, so 2 March; in
// 2023 it is three past the 28th, so 3 March. Stepping back follows the same rule: 2024-03-31 less
// one month is 2 March.
TEST(DateFunctionsTest, DateMath) {
  Evaluator e;
  // A fraction in the amount is dropped: 1.9 weeks move 7 days. The answer is the date in the
  // value's own offset, so 23:30 at -05:00 stays 5 March though UTC is already at 6 March. The
  // longest moves are exact: 3652058 days separate the first and last dates, and 9998 years of 12
  // months plus 11 make 119987 months.
  TextCase cases[] = {
      {"dateMath(\"2024-01-31\", \"months\", 1)", "2024-03-02"},
      {"dateMath(\"2023-01-31\", \"months\", 1)", "2023-03-03"},
      {"dateMath(\"2024-02-29\", \"years\", 1)", "2025-03-01"},
      {"dateMath(\"2024-02-29\", \"years\", 4)", "2028-02-29"},
      {"dateMath(\"2024-03-05\", \"days\", -5)", "2024-02-29"},
      {"dateMath(\"2023-03-05\", \"days\", -5)", "2023-02-28"},
      {"dateMath(\"2024-12-31\", \"days\", 1)", "2025-01-01"},
      {"dateMath(\"2024-03-05\", \"weeks\", 1.9)", "2024-03-12"},
      {"dateMath(\"2024-03-31\", \"months\", -1)", "2024-03-02"},
      // A date outside the years 1 to 9999 could not be read back.
      {"dateMath(\"2024-03-05\", \"years\", -2025)",
       "error: date out of range"},
      {"dateMath(\"2024-03-05\", \"years\", 8000)", "error: date out of range"},
      {"dateMath(\"9999-12-31\", \"days\", 1)", "error: date out of range"},
      {"dateMath(\"9999-12-25\", \"weeks\", 1)", "error: date out of range"},
      {"dateMath(\"9999-12-01\", \"months\", 1)", "error: date out of range"},
      {"dateMath(\"0001-01-01\", \"days\", -1)", "error: date out of range"},
      {"dateMath(\"0001-12-31\", \"years\", -1)", "error: date out of range"},
      {"dateMath(\"9999-12-31\", \"days\", 0)", "9999-12-31"},
      {"dateMath(\"9999-11-30\", \"months\", 1)", "9999-12-30"},
      {"dateMath(\"2024-03-05\")", "2024-03-05"},
      {"dateMath(\"2024-03-05T23:30:00-05:00\")", "2024-03-05"},
      {"dateMath(\"tomorrow\")", "2024-03-07"},
      {"dateMath(\"x\")", "error: unable to parse date: x"},
      {"dateMath(\"2024-03-05\", \"days\")",
       "error: dateMath requires 3 arguments: date, unit, amount"},
      {"dateMath(\"2024-03-05\", \"Days\", 1)",
       "error: invalid temporal unit: Days (must be days, weeks, months, or "
       "years)"},
      {"dateMath(\"x\", \"days\", 1)",
       "error: invalid date format: unable to parse date: x"},
      {"dateMath(\"2024-03-05\", \"years\", \"1e300\")",
       "error: date out of range"},
      // Far dates, and moves across the end of the nanosecond clock's range.
      {"dateMath(\"0001-01-01\")", "0001-01-01"},
      {"dateMath(\"9999-12-31T23:59:59.999999999Z\")", "9999-12-31"},
      {"dateMath(\"0001-01-01T00:00:00+05:30\")", "0001-01-01"},
      {"dateMath(\"2262-04-11\", \"days\", 1)", "2262-04-12"},
      {"dateMath(\"2262-01-31\", \"months\", 6)", "2262-07-31"},
      {"dateMath(\"2261-12-31\", \"weeks\", 20)", "2262-05-20"},
      {"dateMath(\"1600-02-29\", \"years\", 700)", "2300-03-01"},
      {"dateMath(\"2300-01-01\", \"years\", -700)", "1600-01-01"},
      {"dateMath(\"0004-02-29\", \"years\", 1)", "0005-03-01"},
      {"dateMath(\"9996-02-28\", \"days\", 1)", "9996-02-29"},
      {"dateMath(\"9999-12-31\", \"days\", -3652058)", "0001-01-01"},
      {"dateMath(\"0001-01-01\", \"months\", 119987)", "9999-12-01"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
}

TEST(DateFunctionsTest, ComparisonsAndDifferences) {
  Evaluator e;
  // Only the calendar day counts: 23:00 and 01:00 of one day are neither before nor after each
  // other, and two minutes across midnight make 1 day. Weeks are days divided by 7 with the rest
  // dropped: 13 days give 1, and 3652058 give 521722. Months ignore the day, so 31 January to 1
  // February is 1, and March 2024 back to January 2023 is -(12 + 2) = -14.
  TextCase cases[] = {
      {"isbeforedate(\"2024-03-05T23:00:00Z\", \"2024-03-05T01:00:00Z\")",
       "false"},
      {"isafterdate(\"2024-03-05T23:00:00Z\", \"2024-03-05T01:00:00Z\")",
       "false"},
      {"isbeforedate(\"2024-03-04\", \"2024-03-05\")", "true"},
      {"isafterdate(\"March 6, 2024\", \"03/05/2024\")", "true"},
      {"isbeforedate(\"2024-03-04\")",
       "error: isbeforedate requires 2 arguments"},
      {"isafterdate(1)", "error: isafterdate requires 2 arguments"},
      {"isbeforedate(\"x\", \"y\")", "error: unable to parse date: x"},
      {"daysBetween(\"2024-03-01\", \"2024-03-31\")", "30"},
      {"daysBetween(\"2024-03-31\", \"2024-03-01\")", "-30"},
      {"daysBetween(\"2024-02-01\", \"2024-03-01\")", "29"},
      {"daysBetween(\"2023-02-01\", \"2023-03-01\")", "28"},
      {"daysBetween(\"2023-12-31T23:59:00Z\", \"2024-01-01T00:01:00Z\")", "1"},
      {"daysBetween(\"2024-03-01\")",
       "error: daysBetween requires 2 arguments"},
      {"daysBetween(\"2024-03-01\", \"nope\")",
       "error: unable to parse date: nope"},
      {"weeksBetween(\"2024-03-01\", \"2024-03-14\")", "1"},
      {"weeksBetween(\"2024-03-15\", \"2024-03-01\")", "-2"},
      {"weeksBetween(\"2024-03-01\")",
       "error: daysBetween requires 2 arguments"},
      {"monthsBetween(\"2024-01-31\", \"2024-02-01\")", "1"},
      {"monthsBetween(\"2023-12-15\", \"2024-01-15\")", "1"},
      {"monthsBetween(\"2024-03-15\", \"2023-01-01\")", "-14"},
      {"monthsBetween(\"2024-03-15\")",
       "error: monthsBetween requires 2 arguments"},
      // Far dates compare and subtract without overflow.
      {"isbeforedate(\"0001-01-01\", \"9999-12-31T23:59:59.999999999Z\")",
       "true"},
      {"isafterdate(\"9999-12-31\", \"0001-01-01\")", "true"},
      {"isafterdate(\"2263-01-01\", \"2262-12-31T23:59:59Z\")", "true"},
      {"isbeforedate(\"1677-09-21\", \"1677-09-20\")", "false"},
      {"isbeforedate(\"9999-12-31T23:59:59Z\", \"9999-12-31T00:00:00Z\")",
       "false"},
      {"daysBetween(\"0001-01-01\", \"9999-12-31T23:59:59.999999999Z\")",
       "3652058"},
      {"daysBetween(\"9999-12-31\", \"0001-01-01\")", "-3652058"},
      {"daysBetween(\"2262-04-01\", \"2262-05-01\")", "30"},
      {"daysBetween(\"0004-02-28\", \"0004-03-01\")", "2"},
      {"daysBetween(\"9996-02-28\", \"9996-03-01\")", "2"},
      {"weeksBetween(\"0001-01-01\", \"9999-12-31\")", "521722"},
      {"monthsBetween(\"0001-01-31\", \"9999-12-01\")", "119987"},
      {"monthsBetween(\"9999-12-01\", \"0001-01-31\")", "-119987"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
}

// The hour is local to the zone: hour 0 on 10 March 2024 in New York is 05:00 UTC.
dates::DateTime At(int y, unsigned m, unsigned d, int hour,
                   const dates::Zone& zone) {
  return dates::DateTime::FromLocal(
      {date::local_days(date::year(y) / m / d), std::chrono::hours(hour)},
      zone);
}

TEST(DateFunctionsTest, DatesOutsideTheYearsOneToNineThousand) {
  // Instants are held up to the year 10000 (UTC), so that every zone can
  // show the years 1 to 9999; the date functions name no date beyond them.
  Evaluator e;
  // Built as a value, since the parser refuses text that leads past the year 9999.
  Value far = Value::Date(At(10000, 6, 1, 0, dates::Zone::Utc()));
  Result<Value> r = builtins::DateMath(e.Context(), {far});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), "date out of range");
}

TEST(DateFunctionsTest, DifferencesCountCalendarDaysWithinOneZone) {
  const dates::Zone ny = *dates::Zone::Named("America/New_York");
  Evaluator e;
  // Relative words are worked out in this zone, so that the clock changes below fall between them.
  e.Context().date_reference.zone = ny;
  // Monday 11 March 2024, 12:00 in New York: the day after clocks went
  // forward, so yesterday had 23 hours.
  e.Clock().Set(TimePoint(std::chrono::seconds(1710172800)));
  // From yesterday's midnight to today's is 23 hours, and from the day before 47; whole days of 24
  // hours would give 0 and 1 where 1 and 2 are due.
  TextCase cases[] = {
      {"daysBetween(\"yesterday\", \"today\")", "1"},
      {"daysBetween(\"today\", \"yesterday\")", "-1"},
      {"daysBetween(\"day before yesterday\", \"today\")", "2"},
      {"daysBetween(\"today\", \"tomorrow\")", "1"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
  // The day clocks go back has 25 hours.
  e.Clock().Set(TimePoint(std::chrono::seconds(1730739600)));
  // The clock now stands at noon on Monday 4 November 2024 in New York. Going back a day is -25
  // hours, which divided by 24 and rounded down would give -2 in place of -1.
  EXPECT_EQ(e.Text("daysBetween(\"yesterday\", \"today\")"), "1");
  EXPECT_EQ(e.Text("daysBetween(\"today\", \"yesterday\")"), "-1");

  auto between = [&](auto fn, Value a, Value b) {
    Result<Value> r = fn(e.Context(), {std::move(a), std::move(b)});
    return r ? r->String() : "error: " + r.error().Text();
  };
  Value before = Value::Date(At(2024, 3, 4, 0, ny));
  Value after = Value::Date(At(2024, 3, 11, 0, ny));
  // Seven calendar days but only 167 hours; counting in hours would give 6 days and 0 weeks.
  EXPECT_EQ(between(builtins::DaysBetween, before, after), "7");
  EXPECT_EQ(between(builtins::WeeksBetween, before, after), "1");
  EXPECT_EQ(between(builtins::WeeksBetween, after, before), "-1");
  // Dates in different zones are still measured in hours between their
  // midnights: 05:00 UTC on 10 March to 00:00 UTC on 11 March is no day.
  EXPECT_EQ(between(builtins::DaysBetween, Value::Date(At(2024, 3, 10, 0, ny)),
                    Value::Text("2024-03-11")),
            "0");
}

TEST(DateFunctionsTest, ChecksAndFormatting) {
  Evaluator e;
  // An offset needs hours below 24 and minutes below 60. In a pattern the longest known run of
  // letters is taken first and the rest is copied: yyyyy is yyyy and a plain y (2024y), yyy is yy
  // and y (24y), and EEE and the quotes around T stay as written. H keeps two digits while m and s
  // do not, so 04:07:09 gives 04:7:9; with h, hour 0 is 12. z prints the zone's name, or the
  // offset where there is none.
  TextCase cases[] = {
      {"isdate(\"2024-03-05T10:00:00+05:30\")", "true"},
      {"isdate(\"2024-03-05T10:00:00+24:00\")", "false"},
      {"isdate(\"2024-03-05T10:00:00+05:60\")", "false"},
      {"isdate(\"next friday\")", "true"},
      {"isdate(\"hello\")", "false"},
      {"isdate()", "false"},
      {"validateDate(\"\")", "false"},
      {"validateDate(\"2024-02-29\")", "true"},
      {"validateDate(\"2023-02-29\")", "false"},
      {"validateDate()", "false"},
      {"formatdate(\"2024-03-05T14:07:09Z\", \"dd/MM/yyyy HH:mm\")",
       "05/03/2024 14:07"},
      {"formatdate(\"2024-03-05T14:07:09Z\", \"d MMMM yy, h:mm a\")",
       "5 March 24, 2:07 PM"},
      {"formatdate(\"2024-03-05T14:07:09Z\", \"yyyy-MM-dd'T'HH:mm:ssZ\")",
       "2024-03-05'T'14:07:09+0000"},
      {"formatdate(\"2024-03-05T04:07:09-05:30\", \"MMM d, H:m:s Z z hh\")",
       "Mar 5, 04:7:9 -0530 -0530 04"},
      {"formatdate(\"2024-03-05T00:07:09Z\", \"yyyyy yyy EEE h a z\")",
       "2024y 24y EEE 12 AM UTC"},
      {"formatdate(\"9999-12-31T23:59:59.999999999Z\", \"yyyy-MM-dd hh:mm:ss a "
       "z\")",
       "9999-12-31 11:59:59 PM UTC"},
      {"formatdate(\"0001-01-01\", \"yyyy yy d MMM\")", "0001 01 1 Jan"},
      {"formatdate(\"0004-02-29T10:00:00-05:00\", \"MMMM d yyyy Z\")",
       "February 29 0004 -0500"},
      {"isdate(\"9999-12-31\")", "true"},
      {"validateDate(\"0001-01-01\")", "true"},
      {"validateDate(\"0000-01-01\")", "false"},
      {"formatdate(\"2024-03-05\")",
       "error: formatdate requires a date and a format string"},
      {"formatdate(\"x\", \"yyyy\")",
       "error: formatdate: invalid date: unable to parse date: x"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(e.Text(c.formula), c.expected) << c.formula;
}

}  // namespace
}  // namespace morvix::formula
