#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/dates/date_time.h"
#include "common/dates/relative_parser.h"
#include "common/dates/tolerant_parser.h"
#include "common/time_codec.h"

namespace morvix::dates {
namespace {

using namespace std::chrono_literals;

std::string Read(std::string_view text, const ParseOptions& options = {}) {
  auto r = ParseAny(text, options);
  if (!r) return "error: " + r.error().Text();
  return r->ToString();
}

TEST(TolerantParserTest, ReadsKnownForms) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"2024-03-05", "2024-03-05 00:00:00 +0000 UTC"},
      {"2024/3/5", "2024-03-05 00:00:00 +0000 UTC"},
      {"2024.03.05", "2024-03-05 00:00:00 +0000 UTC"},
      {"2024-03", "2024-03-01 00:00:00 +0000 UTC"},
      {"2024-Mar-05", "2024-03-05 00:00:00 +0000 UTC"},
      {"03/05/2024", "2024-03-05 00:00:00 +0000 UTC"},
      {"3/5/24", "2024-03-05 00:00:00 +0000 UTC"},
      {"03-05-2024", "2024-03-05 00:00:00 +0000 UTC"},
      {"12.31.1999", "1999-12-31 00:00:00 +0000 UTC"},
      {"3/5/70", "1970-03-05 00:00:00 +0000 UTC"},
      {"March 5, 2024", "2024-03-05 00:00:00 +0000 UTC"},
      {"Mar 5 2024", "2024-03-05 00:00:00 +0000 UTC"},
      {"March 5th, 2024 at 3:04pm", "2024-03-05 15:04:00 +0000 UTC"},
      {"5 March 2024", "2024-03-05 00:00:00 +0000 UTC"},
      {"2nd of May 24", "2024-05-02 00:00:00 +0000 UTC"},
      {"05-Mar-2024", "2024-03-05 00:00:00 +0000 UTC"},
      // Dashes turned into slashes ("05-Mar-2024" read as "05/Mar/2024").
      {"05/Mar/2024", "2024-03-05 00:00:00 +0000 UTC"},
      {"Mar/05/2024 10:00", "2024-03-05 10:00:00 +0000 UTC"},
      {"September 2024", "2024-09-01 00:00:00 +0000 UTC"},
      {"Tue, 05 Mar 2024 14:07:09 GMT", "2024-03-05 14:07:09 +0000 UTC"},
      {"Tue, 05 Mar 2024 14:07:09 -0500", "2024-03-05 14:07:09 -0500 -0500"},
      {"Monday, January 2, 2006", "2006-01-02 00:00:00 +0000 UTC"},
      {"Mon Jan  2 15:04:05 2006", "2006-01-02 15:04:05 +0000 UTC"},
      {"Mon Jan 2 15:04:05 MST 2006", "2006-01-02 15:04:05 -0700 MST"},
      {"20240305", "2024-03-05 00:00:00 +0000 UTC"},
      {"20240305143000", "2024-03-05 14:30:00 +0000 UTC"},
      {"2024", "2024-01-01 00:00:00 +0000 UTC"},
      {"2024-03-05T14:07:09Z", "2024-03-05 14:07:09 +0000 UTC"},
      {"2024-03-05T14:07:09.120Z", "2024-03-05 14:07:09.12 +0000 UTC"},
      {"2024-03-05T10:00:00+05:30", "2024-03-05 10:00:00 +0530 +0530"},
      {"2024-03-05 10:00", "2024-03-05 10:00:00 +0000 UTC"},
      {"2024/03/05 10:00", "2024-03-05 10:00:00 +0000 UTC"},
      {"2024-03-05 2:30:15 PM", "2024-03-05 14:30:15 +0000 UTC"},
      {"2024-03-05 12:00 a.m.", "2024-03-05 00:00:00 +0000 UTC"},
      {"2024-03-05 10:00 UTC", "2024-03-05 10:00:00 +0000 UTC"},
      {"2024-03-05 10:00 GMT+2", "2024-03-05 10:00:00 +0200 +0200"},
      {"2024-03-05 10:00 EST", "2024-03-05 10:00:00 -0500 EST"},
      // The default text form of a date-time reads back.
      {"2024-01-15 00:00:00 +0000 UTC", "2024-01-15 00:00:00 +0000 UTC"},
      {"2024-03-05 10:00:00.5 +0530 +0530",
       "2024-03-05 10:00:00.5 +0530 +0530"},
      {"2024-03-05 10:00:00 -0300 -03", "2024-03-05 10:00:00 -0300 -03"},
      {"2024-07-01 09:00:00 +0200 CEST", "2024-07-01 09:00:00 +0200 CEST"},
      {"2024-02-29", "2024-02-29 00:00:00 +0000 UTC"},
      // Years 1 to 9999, to the nanosecond, far beyond 1678 and 2262.
      {"0001-01-01", "0001-01-01 00:00:00 +0000 UTC"},
      {"0001-01-01T00:00:00+05:30", "0001-01-01 00:00:00 +0530 +0530"},
      {"9999-12-31T23:59:59.999999999Z",
       "9999-12-31 23:59:59.999999999 +0000 UTC"},
      {"9999-12-31 23:59:59.999999999 -1200",
       "9999-12-31 23:59:59.999999999 -1200 -1200"},
      {"0004-02-29", "0004-02-29 00:00:00 +0000 UTC"},
      {"02/29/9996", "9996-02-29 00:00:00 +0000 UTC"},
      {"0099-03-05", "0099-03-05 00:00:00 +0000 UTC"},
      {"1600-02-29 12:00", "1600-02-29 12:00:00 +0000 UTC"},
      {"1677-09-22", "1677-09-22 00:00:00 +0000 UTC"},
      {"2262-04-12T00:00:00.000000001Z",
       "2262-04-12 00:00:00.000000001 +0000 UTC"},
      {"12/31/9999", "9999-12-31 00:00:00 +0000 UTC"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.in), c.out) << c.in;
}

TEST(TolerantParserTest, RejectsNonDates) {
  for (std::string_view bad :
       {"", "no date here", "15/01/2024", "2023-02-29", "2024-13-01",
        "2024-03-05 25:00", "2024-03-05T10:00:00+24:00",
        "2024-03-05T10:00:00+05:60", "12.5", "March", "March 5", "1,234",
        "2024-03-05 10:00 XYZ", "2024-03-05 foo", "3/5", "123456",
        "2024-03-05T", "日付"}) {
    EXPECT_FALSE(ParseAny(bad).has_value()) << bad;
  }
  // Year 0 is a valid proleptic year but outside the years 1 to 9999.
  for (std::string_view far :
       {"0000-12-31", "0000-01-01T00:00:00Z", "02/29/0000", "Dec 31, 0000"}) {
    EXPECT_EQ(Read(far), "error: date out of range") << far;
  }
  EXPECT_EQ(Read("0000-02-30"), "error: day out of range");
}

// The forms people write beyond the plain ones, a few cases per class, with
// the texts of each class that must still fail.
TEST(TolerantParserTest, ReadsWrittenForms) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      // A minute or second of one digit.
      {"03/15/2023 7:5", "2023-03-15 07:05:00 +0000 UTC"},
      {"2023-03-15T07:05:9+02:00", "2023-03-15 07:05:09 +0200 +0200"},
      {"Jun 1, 2022 11:3:7 pm", "2022-06-01 23:03:07 +0000 UTC"},
      {"2023-03-15 7:5:9.25 UTC", "2023-03-15 07:05:09.25 +0000 UTC"},
      // A zone abbreviation joined to an offset: the offset counts, and the
      // name stays only where the two agree.
      {"Tue Jun 14 09:30:00 EDT-0400 2022", "2022-06-14 09:30:00 -0400 EDT"},
      {"2022-06-14 09:30 CEST+02", "2022-06-14 09:30:00 +0200 CEST"},
      {"June 14, 2022 at 9:30am EST-0400", "2022-06-14 09:30:00 -0400 -0400"},
      {"2022-06-14 09:30 UTC-0300", "2022-06-14 09:30:00 -0300 -0300"},
      // Browsers' Date.toString(): a zone name of several words, or the
      // offset again in brackets, which must agree.
      {"Tue Jun 14 2022 09:30:00 GMT-0400 (Eastern Daylight Time)",
       "2022-06-14 09:30:00 -0400 -0400"},
      {"Sat Apr 02 2022 10:00:00 GMT+0530 (India Standard Time)",
       "2022-04-02 10:00:00 +0530 +0530"},
      {"Sat, 2 Apr 2022 10:00:00 +0530 (GMT+05:30)",
       "2022-04-02 10:00:00 +0530 +0530"},
      {"Sat, 2 Apr 2022 10:00:00 +0200 (CEST)",
       "2022-04-02 10:00:00 +0200 CEST"},
      {"Sat, 2 Apr 2022 10:00:00 EST (Eastern Standard Time)",
       "2022-04-02 10:00:00 -0500 EST"},
      // A two-digit year after an apostrophe.
      {"Jun 14, '22", "2022-06-14 00:00:00 +0000 UTC"},
      {"14 Jun '99", "1999-06-14 00:00:00 +0000 UTC"},
      {"Sept. 1, '68", "2068-09-01 00:00:00 +0000 UTC"},
      // The common log form.
      {"14/Jun/2022:09:30:00 +0200", "2022-06-14 09:30:00 +0200 +0200"},
      {"1/Jan/2000:0:00:00 -0000", "2000-01-01 00:00:00 +0000 UTC"},
      // A date with an offset and no time.
      {"2022-06-14+02:00", "2022-06-14 00:00:00 +0200 +0200"},
      {"2022/06/14-0330", "2022-06-14 00:00:00 -0330 -0330"},
      {"06/14/2022+0100", "2022-06-14 00:00:00 +0100 +0100"},
      // Milliseconds after a colon; year and month with a dot; a six-digit
      // date before a time when it cannot be read month first.
      {"2022-06-14T09:30:00:125Z", "2022-06-14 09:30:00.125 +0000 UTC"},
      {"2022.06", "2022-06-01 00:00:00 +0000 UTC"},
      {"220614 09:30:00", "2022-06-14 09:30:00 +0000 UTC"},
      {"991231 23:59", "1999-12-31 23:59:00 +0000 UTC"},
      // What was read before still reads the same.
      {"2024-03-05 10:00:00 -0300 -03", "2024-03-05 10:00:00 -0300 -03"},
      {"2024-03-05 10:00 GMT+2", "2024-03-05 10:00:00 +0200 +0200"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.in), c.out) << c.in;

  for (std::string_view bad :
       {// Month 13, and a day above 12 where the month comes first.
        "13/02/2022 10:00", "2022-13-01 08:00:00,125", "25/12/2022",
        "13.02.2022", "2022-06-31",
        // An offset in brackets that disagrees, or a second offset that
        // does; a bracket that is not closed or holds digits.
        "Sat, 2 Apr 2022 10:00:00 +0530 (GMT+04:00)",
        "2022-06-14 09:30:00 +0300 +0200",
        "Tue Jun 14 2022 09:30:00 GMT-0400 (Eastern Daylight Time",
        "Tue Jun 14 2022 09:30:00 GMT-0400 (Zone 4)",
        // A bracketed name without an offset names no known zone.
        "Tue Jun 14 2022 09:30:00 (Eastern Daylight Time)",
        // An apostrophe before anything but a two-digit year.
        "Jun 14, '2022", "Jun '14 2022",
        // The common log form needs its time.
        "14/Jun/2022:", "14/Jun/2022:09",
        // An offset without a time needs minutes and a whole date.
        "2022-06-14+02", "2022-06+02:00",
        // Milliseconds after a colon have three digits; "yyyy.mm" stands
        // alone.
        "2022-06-14T09:30:00:12Z", "2022.06 10:00",
        // Six digits that also read month first, or without a time.
        "110614 09:30:00", "220614", "221314 09:30:00"}) {
    EXPECT_FALSE(ParseAny(bad).has_value()) << bad << " -> " << Read(bad);
  }
  ParseOptions day_first;
  day_first.day_first = true;
  // Under day first a six-digit date is refused when it reads "ddmmyy".
  EXPECT_FALSE(ParseAny("220614 09:30:00", day_first).has_value());
  EXPECT_EQ(Read("320614 09:30:00", day_first),
            "2032-06-14 09:30:00 +0000 UTC");
}

TEST(TolerantParserTest, OptionsChooseDayFirstAndDefaultZone) {
  ParseOptions day_first;
  day_first.day_first = true;
  EXPECT_EQ(Read("05/03/2024", day_first), "2024-03-05 00:00:00 +0000 UTC");
  ParseOptions zoned;
  zoned.default_zone = *Zone::Named("America/New_York");
  EXPECT_EQ(Read("2024-07-04 12:00", zoned), "2024-07-04 12:00:00 -0400 EDT");
  EXPECT_EQ(Read("2024-01-04 12:00", zoned), "2024-01-04 12:00:00 -0500 EST");
  EXPECT_EQ(Read("2024-01-04 12:00 Z", zoned), "2024-01-04 12:00:00 +0000 UTC");
  // Before the zone's first transition its local mean time applies.
  EXPECT_EQ(Read("0001-01-01", zoned), "0001-01-01 00:00:00 -0456 LMT");
  EXPECT_EQ(Read("9999-12-31 23:59:59.999999999", zoned),
            "9999-12-31 23:59:59.999999999 -0500 EST");
}

TEST(DateTimeTest, NamedZonesAndTransitions) {
  Zone ny = *Zone::Named("America/New_York");
  // 02:30 on 10 March 2024 does not exist in New York; it moves past the gap.
  auto skipped = DateTime::FromLocal(
      LocalTime{date::local_days(date::year(2024) / 3 / 10), 150min}, ny);
  EXPECT_EQ(skipped.ToString(), "2024-03-10 03:30:00 -0400 EDT");
  // 01:30 on 3 November 2024 happens twice; the earlier one is taken.
  auto ambiguous = DateTime::FromLocal(
      LocalTime{date::local_days(date::year(2024) / 11 / 3), 90min}, ny);
  EXPECT_EQ(ambiguous.ToString(), "2024-11-03 01:30:00 -0400 EDT");
  EXPECT_FALSE(Zone::Named("Nowhere/Special").has_value());
  EXPECT_EQ(FormatOffset(-19800), "-0530");
}

TEST(DateTimeTest, AddMonthsRollsOver) {
  using date::year;
  auto ymd = [](date::sys_days d) { return date::year_month_day(d); };
  EXPECT_EQ(ymd(AddMonths(year(2023) / 1 / 31, 1)), year(2023) / 3 / 3);
  EXPECT_EQ(ymd(AddMonths(year(2024) / 1 / 31, 1)), year(2024) / 3 / 2);
  EXPECT_EQ(ymd(AddMonths(year(2024) / 2 / 29, 12)), year(2025) / 3 / 1);
  EXPECT_EQ(ymd(AddMonths(year(2024) / 3 / 31, -1)), year(2024) / 3 / 2);
  EXPECT_EQ(ymd(AddMonths(year(2024) / 1 / 15, -13)), year(2022) / 12 / 15);
  EXPECT_EQ(ymd(AddMonths(year(1) / 1 / 31, 1)), year(1) / 3 / 3);
  EXPECT_EQ(ymd(AddMonths(year(4) / 1 / 31, 1)), year(4) / 3 / 2);
  EXPECT_EQ(ymd(AddMonths(year(9996) / 2 / 29, 12)), year(9997) / 3 / 1);
  EXPECT_EQ(ymd(AddMonths(year(9999) / 12 / 31, -119987)), year(1) / 1 / 31);
  EXPECT_EQ(ymd(AddMonths(year(2262) / 4 / 11, 1)), year(2262) / 5 / 11);
}

// The instant reaches from year 1 to year 9999 to the nanosecond; values
// from elsewhere that lie further out are held at the edges instead of
// overflowing.
TEST(DateTimeTest, RangeEdges) {
  const Time first = Time();  // 0001-01-01T00:00:00Z
  const Time last = *ParseRfc3339("9999-12-31T23:59:59.999999999Z");
  const Zone ny = *Zone::Named("America/New_York");
  struct Case {
    DateTime t;
    std::string_view out;
  } cases[] = {
      {DateTime(first, Zone::Utc()), "0001-01-01 00:00:00 +0000 UTC"},
      {DateTime(last, Zone::Utc()), "9999-12-31 23:59:59.999999999 +0000 UTC"},
      {DateTime(first, ny), "0000-12-31 19:03:58 -0456 LMT"},
      {DateTime(last, Zone::Fixed(14 * 3600)),
       "10000-01-01 13:59:59.999999999 +1400 +1400"},
      {DateTime(last, Zone::Utc()).After(1ns),
       "10000-01-01 00:00:00 +0000 UTC"},
      {DateTime(first, Zone::Utc()).After(-1ns),
       "0000-12-31 23:59:59.999999999 +0000 UTC"},
      // Across the end of the nanosecond clock's range.
      {DateTime(*ParseRfc3339("2262-04-11T23:47:16.854775807Z"), Zone::Utc())
           .After(1ns),
       "2262-04-11 23:47:16.854775808 +0000 UTC"},
      {DateTime(Time::FromUnix(INT64_MAX, 0), Zone::Utc()),
       "10000-12-31 23:59:59.999999999 +0000 UTC"},
      {DateTime(Time::FromUnix(INT64_MIN, 0), Zone::Utc()),
       "0000-01-01 00:00:00 +0000 UTC"},
      {DateTime(last, Zone::Utc()).After(std::chrono::nanoseconds::max()),
       "10000-12-31 23:59:59.999999999 +0000 UTC"},
      {DateTime(first, Zone::Fixed(INT32_MIN)).In(Zone::Utc()),
       "0001-01-01 00:00:00 +0000 UTC"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.t.ToString(), c.out);

  // A wall-clock time past either end of its day moves the day.
  const date::local_days leap_day{date::year(9996) / 2 / 29};
  EXPECT_EQ(
      DateTime::FromLocal(LocalTime{leap_day, -1ns}, Zone::Utc()).ToString(),
      "9996-02-28 23:59:59.999999999 +0000 UTC");
  EXPECT_EQ(DateTime::FromLocal(LocalTime{leap_day, 25h}, Zone::Fixed(-3600))
                .ToString(),
            "9996-03-01 01:00:00 -0100 -0100");

  EXPECT_LT(DateTime(first, Zone::Utc()), DateTime(last, ny));
  EXPECT_LT(DateTime(last, Zone::Utc()).After(-1ns), DateTime(last, ny));
  EXPECT_EQ(DateTime(last, Zone::Utc()), DateTime(last, ny));
  EXPECT_GT(DateTime(*ParseRfc3339("2263-01-01T00:00:00Z"), Zone::Utc()),
            DateTime(*ParseRfc3339("1677-01-01T00:00:00Z"), Zone::Utc()));
  EXPECT_EQ(DateTime(last, Zone::Utc()).Date(), date::year(9999) / 12 / 31);
  EXPECT_EQ(DateTime(first, ny).Date(), date::year(0) / 12 / 31);

  // A time keeps its offset through a date-time and back.
  Time shown = *ParseRfc3339("9999-12-31T23:59:59.999999999+05:30");
  DateTime t = DateTime::FromTime(shown);
  EXPECT_EQ(t.ToString(), "9999-12-31 23:59:59.999999999 +0530 +0530");
  EXPECT_EQ(t.ToTime(), shown);
  EXPECT_EQ(DateTime::FromTime(first).ToTime(), first);
  EXPECT_EQ(DateTime(first, ny).ToTime().OffsetSeconds(), -17762);
}

class RelativeParserTest : public ::testing::Test {
 protected:
  // Wednesday 6 March 2024, 10:15:30 UTC.
  DateTime now_{
      TimePoint(date::sys_days(date::year(2024) / 3 / 6).time_since_epoch() +
                10h + 15min + 30s),
      Zone::Utc()};

  std::string Read(std::string_view text) {
    auto r = ParseRelative(text, now_);
    if (!r) return "error: " + r.error().Text();
    return r->ToString();
  }
};

TEST_F(RelativeParserTest, Phrases) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"now", "2024-03-06 10:15:30 +0000 UTC"},
      {"today", "2024-03-06 10:15:30 +0000 UTC"},
      {"tomorrow", "2024-03-07 10:15:30 +0000 UTC"},
      {"Yesterday", "2024-03-05 10:15:30 +0000 UTC"},
      {"tonight", "2024-03-06 23:00:00 +0000 UTC"},
      {"last night", "2024-03-05 23:00:00 +0000 UTC"},
      {"the day after tomorrow", "2024-03-08 10:15:30 +0000 UTC"},
      {"tomorrow morning", "2024-03-07 08:00:00 +0000 UTC"},
      {"this afternoon", "2024-03-06 15:00:00 +0000 UTC"},
      {"friday", "2024-03-08 10:15:30 +0000 UTC"},
      {"next friday", "2024-03-08 10:15:30 +0000 UTC"},
      {"next wednesday", "2024-03-13 10:15:30 +0000 UTC"},
      {"last monday", "2024-03-04 10:15:30 +0000 UTC"},
      {"last wednesday", "2024-02-28 10:15:30 +0000 UTC"},
      {"this monday", "2024-03-04 10:15:30 +0000 UTC"},
      {"next friday at 5pm", "2024-03-08 17:00:00 +0000 UTC"},
      {"tomorrow 17:45", "2024-03-07 17:45:00 +0000 UTC"},
      {"at 11 a.m.", "2024-03-06 11:00:00 +0000 UTC"},
      {"12am", "2024-03-06 00:00:00 +0000 UTC"},
      {"in 3 days", "2024-03-09 10:15:30 +0000 UTC"},
      {"within a week", "2024-03-13 10:15:30 +0000 UTC"},
      {"in half an hour", "2024-03-06 10:45:30 +0000 UTC"},
      {"in 2 hours", "2024-03-06 12:15:30 +0000 UTC"},
      {"2 weeks from now", "2024-03-20 10:15:30 +0000 UTC"},
      {"in one month", "2024-04-06 10:15:30 +0000 UTC"},
      {"5 minutes ago", "2024-03-06 10:10:30 +0000 UTC"},
      {"a year ago", "2023-03-06 10:15:30 +0000 UTC"},
      {"few days ago", "2024-03-03 10:15:30 +0000 UTC"},
      {"next week", "2024-03-13 10:15:30 +0000 UTC"},
      {"last month", "2024-02-06 10:15:30 +0000 UTC"},
      {"next year", "2025-03-06 10:15:30 +0000 UTC"},
      {"march 31", "2024-03-31 10:15:30 +0000 UTC"},
      {"due on the 5th of april", "2024-04-05 10:15:30 +0000 UTC"},
      {"Feb 29th, 2028", "2028-02-29 10:15:30 +0000 UTC"},
      {"15/03", "2024-03-15 10:15:30 +0000 UTC"},
      {"until 15/03/2025", "2025-03-15 10:15:30 +0000 UTC"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.in), c.out) << c.in;
}

TEST_F(RelativeParserTest, FailuresAndLocalZone) {
  EXPECT_EQ(Read("this is nothing"),
            "error: no date phrase in this is nothing");
  EXPECT_EQ(Read("feb 30"), "error: day out of range");
  EXPECT_EQ(Read("31/02/2024"), "error: day out of range");
  EXPECT_EQ(Read("at 13pm"), "error: hour out of range");
  // Dates stay within the years 1 to 9999; shifts of the instant within two
  // centuries.
  EXPECT_EQ(Read("in 500 years"), "2524-03-06 10:15:30 +0000 UTC");
  EXPECT_EQ(Read("300 years ago"), "1724-03-06 10:15:30 +0000 UTC");
  EXPECT_EQ(Read("2023 years ago"), "0001-03-06 10:15:30 +0000 UTC");
  EXPECT_EQ(Read("2024 years ago"), "error: date out of range");
  EXPECT_EQ(Read("in 7975 years"), "9999-03-06 10:15:30 +0000 UTC");
  EXPECT_EQ(Read("in 8000 years"), "error: date out of range");
  EXPECT_EQ(Read("15/03/9999"), "9999-03-15 10:15:30 +0000 UTC");
  EXPECT_EQ(Read("feb 29, 0004"), "0004-02-29 10:15:30 +0000 UTC");
  EXPECT_EQ(Read("march 5, 0000"), "error: date out of range");
  EXPECT_EQ(Read("in 999999 hours in 999999 hours in 999999 hours"),
            "error: date out of range");
  EXPECT_EQ(Read("in 999999 hours"), "2138-04-05 01:15:30 +0000 UTC");
  // Days move the wall clock of the reference zone across a DST change.
  Zone ny = *Zone::Named("America/New_York");
  DateTime before_change(
      TimePoint(date::sys_days(date::year(2024) / 3 / 9).time_since_epoch() +
                17h),
      ny);  // 12:00 EST on Saturday 9 March
  auto r = ParseRelative("tomorrow", before_change);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->ToString(), "2024-03-10 12:00:00 -0400 EDT");
}

// A text with digits or a zone that no phrase reads is refused whole, never
// read in part.
TEST_F(RelativeParserTest, RefusesWhatItCannotRead) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"next week 10:5", "error: cannot read 10 in next week 10:5"},
      {"tomorrow 10:00 EST", "error: cannot read est in tomorrow 10:00 EST"},
      {"next monday 2024-03-04",
       "error: cannot read 2024 in next monday 2024-03-04"},
      {"yesterday +0100", "error: cannot read 0100 in yesterday +0100"},
      {"in 3 days at 17:30 GMT",
       "error: cannot read gmt in in 3 days at "
       "17:30 GMT"},
      {"in 1234567 days", "error: cannot read 1234567 in in 1234567 days"},
      // Capitals where a zone stands are a zone, known or not.
      {"Saturday 9 March 2024 10:00 XYZ",
       "error: cannot read xyz in Saturday 9 March 2024 10:00 XYZ"},
      {"friday 10:00 IST", "error: cannot read ist in friday 10:00 IST"},
      {"tomorrow 5pm SGT", "error: cannot read sgt in tomorrow 5pm SGT"},
      // Words around the phrases are passed over, capitals elsewhere too.
      {"due the day after tomorrow, west wing",
       "2024-03-08 10:15:30 +0000 UTC"},
      {"next friday at 5pm sharp", "2024-03-08 17:00:00 +0000 UTC"},
      {"FYI next friday at 5pm", "2024-03-08 17:00:00 +0000 UTC"},
      {"NEXT FRIDAY AT 5PM", "2024-03-08 17:00:00 +0000 UTC"},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.in), c.out) << c.in;
}

TEST_F(RelativeParserTest, ReferenceAtTheEdges) {
  now_ = DateTime(*ParseRfc3339("9999-12-31T23:00:00Z"), Zone::Utc());
  EXPECT_EQ(Read("in 59 minutes"), "9999-12-31 23:59:00 +0000 UTC");
  EXPECT_EQ(Read("in 2 hours"), "error: date out of range");
  EXPECT_EQ(Read("tomorrow"), "error: date out of range");
  EXPECT_EQ(Read("in 2 hours yesterday"), "error: date out of range");
  EXPECT_EQ(Read("199 years ago"), "9800-12-31 23:00:00 +0000 UTC");
  now_ = DateTime(Time(), Zone::Utc());  // Monday 1 January 0001
  EXPECT_EQ(Read("yesterday"), "error: date out of range");
  EXPECT_EQ(Read("next friday 5pm"), "0001-01-05 17:00:00 +0000 UTC");
  EXPECT_EQ(Read("last friday"), "error: date out of range");
}

}  // namespace
}  // namespace morvix::dates
