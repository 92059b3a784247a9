/*
 * Compares Time values with fixed texts in both directions, and with the C library's zone rules
 * and the clock's time points. Inputs are built with Time::FromUnix from seconds, nanoseconds and
 * a zone offset, or parsed from text, and the results are checked by field, by instant or by exact
 * text. The RFC 3339 parser is held to a strict form, while the database parser also takes
 * shortened texts. One test changes the TZ variable of the whole process and puts it back before
 * it ends.
 */
#include "common/time_codec.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace morvix {
namespace {

// 2006-01-02T22:04:05Z.
constexpr int64_t kRef = 1136239445;

TEST(TimeCodecTest, Formats) {
  const struct {
    Time t;
    const char* rfc3339;
    const char* millis;
    const char* db;
  } cases[] = {
      {Time(), "0001-01-01T00:00:00Z", "0001-01-01T00:00:00.000Z",
       "0001-01-01 00:00:00+00:00"},
      {Time::FromUnix(0, 0), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z",
       "1970-01-01 00:00:00+00:00"},
      {Time::FromUnix(kRef, 123456789, -7 * 3600),
       "2006-01-02T15:04:05.123456789-07:00", "2006-01-02T15:04:05.123-07:00",
       "2006-01-02 15:04:05.123456789-07:00"},
      {Time::FromUnix(kRef, 500'000'000, 5 * 3600 + 1800),
       "2006-01-03T03:34:05.5+05:30", "2006-01-03T03:34:05.500+05:30",
       "2006-01-03 03:34:05.5+05:30"},
      {Time::FromUnix(kRef, 999'999'999), "2006-01-02T22:04:05.999999999Z",
       "2006-01-02T22:04:05.999Z", "2006-01-02 22:04:05.999999999+00:00"},
      {Time::FromUnix(-1, 0), "1969-12-31T23:59:59Z",
       "1969-12-31T23:59:59.000Z", "1969-12-31 23:59:59+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRfc3339(c.t), c.rfc3339);
    EXPECT_EQ(FormatRfc3339Millis(c.t), c.millis);
    EXPECT_EQ(FormatDbTime(c.t), c.db);
  }
  // The zero time is the start of year 1, so the Unix epoch counts as a real time.
  EXPECT_TRUE(Time().IsZero());
  EXPECT_FALSE(Time::FromUnix(0, 0).IsZero());
}

TEST(TimeCodecTest, ParsesRfc3339) {
  auto t = ParseRfc3339("2006-01-02T15:04:05.123456789-07:00");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->UnixSeconds(), kRef);
  EXPECT_EQ(t->Nanosecond(), 123456789);
  EXPECT_EQ(t->OffsetSeconds(), -7 * 3600);
  EXPECT_EQ(FormatRfc3339(*t), "2006-01-02T15:04:05.123456789-07:00");

  auto zero = ParseRfc3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->IsZero());
  EXPECT_EQ(ParseRfc3339("2006-01-02T22:04:05.5Z")->Nanosecond(), 500'000'000);
  // Both texts fall in second kRef; only the 123456789 ns of *t set them apart.
  EXPECT_TRUE(ParseRfc3339("2006-01-02T22:04:05Z")->Equal(*t) == false);

  // In turn: no zone, a space for the T, 30 February, hour 24, offset hour 24, a point without
  // digits, trailing text, a two-digit year.
  for (const char* bad : {"2006-01-02T15:04:05", "2006-01-02 15:04:05Z",
                          "2006-02-30T00:00:00Z", "2006-01-02T24:00:00Z",
                          "2006-01-02T15:04:05+24:00", "2006-01-02T15:04:05.Z",
                          "2006-01-02T15:04:05Zx", "06-01-02T15:04:05Z"}) {
    EXPECT_FALSE(ParseRfc3339(bad).has_value()) << bad;
  }
}

TEST(TimeCodecTest, ReadsDatabaseTimeTexts) {
  const struct {
    const char* text;
    const char* want;  // RFC 3339
  } cases[] = {
      {"2024-03-01 12:34:56", "2024-03-01T12:34:56Z"},  // datetime('now')
      {"2024-03-01 12:34:56.25+02:00", "2024-03-01T12:34:56.25+02:00"},
      {"2024-03-01T12:34:56.123456789-07:00",
       "2024-03-01T12:34:56.123456789-07:00"},
      {"2024-03-01 12:34:56Z", "2024-03-01T12:34:56Z"},
      {"2024-03-01T12:34:56.5", "2024-03-01T12:34:56.5Z"},
      {"2024-03-01 12:34", "2024-03-01T12:34:00Z"},
      {"2024-03-01", "2024-03-01T00:00:00Z"},
      {"0001-01-01 00:00:00+00:00", "0001-01-01T00:00:00Z"},
  };
  // A text without an offset is read as UTC, and missing seconds or a missing time of day count as
  // zero.
  for (const auto& c : cases) {
    auto t = ParseDbTime(c.text);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(FormatRfc3339(*t), c.want);
  }
  // Shortening has limits: an hour needs its minutes, and ten fraction digits are refused where
  // nine are read.
  for (const char* bad :
       {"", "2024-3-1", "2024-03-01 12", "2024-03-01 12:34:56 x",
        "2024-03-01 12:34:56.1234567891", "2024-13-01", "yesterday"}) {
    EXPECT_FALSE(ParseDbTime(bad).has_value()) << bad;
  }
  // What is written reads back as the same instant and offset.
  const Time t = Time::FromUnix(kRef, 120, 3600);
  EXPECT_EQ(*ParseDbTime(FormatDbTime(t)), t);
}

TEST(TimeCodecTest, LocalUsesTheProcessZone) {
  const char* old = getenv("TZ");
  // The text is copied because the setenv calls below may invalidate the pointer from getenv.
  const std::string saved = old == nullptr ? "" : old;
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  EXPECT_EQ(FormatRfc3339(Time::FromUnix(kRef, 0).Local()),
            "2006-01-03T03:34:05+05:30");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatRfc3339(Time::FromUnix(kRef, 0).Local()),
            "2006-01-02T22:04:05Z");
  // An unset TZ must be unset again, since an empty value is a different setting. The checks above
  // are EXPECTs, so a failed one still reaches this restore.
  if (old == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", saved.c_str(), 1);
  }
  tzset();
}

TEST(TimeCodecTest, ConvertsToAndFromTimePoints) {
  const TimePoint tp{std::chrono::nanoseconds{-1}};
  const Time t = Time::FromTimePoint(tp);
  // Nanoseconds never go negative: -1 ns is held as second -1 plus 999999999 ns.
  EXPECT_EQ(t.UnixSeconds(), -1);
  EXPECT_EQ(t.Nanosecond(), 999'999'999);
  EXPECT_EQ(t.ToTimePoint(), tp);
  EXPECT_FALSE(Time().ToTimePoint().has_value());
  EXPECT_TRUE(Time::FromUnix(1, 0).Compare(Time::FromUnix(0, 999'999'999)) > 0);
  // Equal compares instants alone, whereas == also wants the same offset.
  EXPECT_TRUE(Time::FromUnix(5, 0, 3600).Equal(Time::FromUnix(5, 0)));
  EXPECT_FALSE(Time::FromUnix(5, 0, 3600) == Time::FromUnix(5, 0));
}

}  // namespace
}  // namespace morvix
