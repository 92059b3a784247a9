// The tolerant date reader and parseDate measured against the public case
// table of another tolerant date parser (tests/testing/date_cases.h): every
// case we promise is read as the table says, and no case of any mark gives
// an instant other than the table's (an error is always allowed).
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/dates/tolerant_parser.h"
#include "formula/operations.h"
#include "testing/date_cases.h"

namespace morvix::formula {
namespace {

using morvix::testkit::DateCase;

struct Tally {
  int yes = 0, yes_read = 0, wrong = 0, open_own_reading = 0;
  std::vector<std::string> faults;
  // Cases the table expects to fail, marked "no", that we read.
  std::vector<std::string> failing_read;
};

// Checks one reading of a case against the table. An `open` case (a bare
// zone abbreviation, "UTC-05") may also be read at the offset our readers
// document for that zone, as long as the wall clock written in the text
// comes back unchanged.
void Score(const DateCase& c, const Result<dates::DateTime>& got, Tally& t) {
  const bool yes = c.promise == "yes";
  if (yes) ++t.yes;
  if (c.MustFail()) {
    if (!got.has_value()) {
      if (yes) ++t.yes_read;
    } else if (yes) {
      t.faults.push_back(c.id + " read a text that must fail: " + c.input +
                         " -> " + got->ToString());
    } else {
      t.failing_read.push_back(c.id);
    }
    return;
  }
  if (!got.has_value()) {
    if (yes) {
      t.faults.push_back(c.id + " not read: " + c.input + " (" +
                         got.error().Text() + ")");
    }
    return;
  }
  const std::string instant = got->In(dates::Zone::Utc()).ToString();
  if (instant == c.expected) {
    if (yes) ++t.yes_read;
    return;
  }
  const std::string wall =
      dates::DateTime::FromLocal(got->Local(), dates::Zone::Utc()).ToString();
  if (c.promise == "open" && wall == c.expected) {
    ++t.open_own_reading;
    return;
  }
  ++t.wrong;
  t.faults.push_back(c.id + " wrong instant: " + c.input + " -> " + instant +
                     ", expected " + c.expected);
}

void Report(const char* reader, const Tally& t) {
  std::cout << reader << ": yes rows read " << t.yes_read << "/" << t.yes
            << ", wrong instants " << t.wrong
            << ", open rows at our documented zone offset "
            << t.open_own_reading << ", failing rows marked no but read "
            << t.failing_read.size();
  for (const std::string& id : t.failing_read) std::cout << " " << id;
  std::cout << "\n";
  for (const std::string& f : t.faults) ADD_FAILURE() << reader << ": " << f;
}

class DateparseCasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = morvix::testkit::DateCasesPath();
    auto cases = morvix::testkit::ReadDateCases(path);
    if (!cases) GTEST_SKIP() << "no date case table at " << path;
    ASSERT_FALSE(cases->empty()) << "no case read from " << path;
    cases_ = std::move(*cases);
  }

  std::vector<DateCase> cases_;
};

// The tolerant reader with the settings of the date rules: month first, no
// retry with day and month swapped, texts without a zone in UTC (or in the
// zone the table reads the case in).
TEST_F(DateparseCasesTest, TolerantReader) {
  Tally t;
  for (const DateCase& c : cases_) {
    dates::ParseOptions options;
    if (!c.zone.empty()) {
      auto zone = dates::Zone::Named(c.zone);
      ASSERT_TRUE(zone.has_value()) << c.id << ": " << c.zone;
      options.default_zone = *zone;
    }
    Score(c, dates::ParseAny(c.input, options), t);
  }
  EXPECT_GT(t.yes, 0);
  Report("tolerant reader", t);
}

// parseDate adds the fixed layouts and the relative phrases (measured from
// Wednesday 6 March 2024, 10:15:30 UTC); it reads in UTC, so the cases read
// in another zone are left to the test above.
TEST_F(DateparseCasesTest, ParseDate) {
  ManualClock clock(TimePoint(std::chrono::seconds(1709720130)));
  DateReference ref{.clock = &clock, .zone = dates::Zone::Utc()};
  Tally t;
  std::vector<std::string> day_first;
  for (const DateCase& c : cases_) {
    if (!c.zone.empty()) continue;
    Result<dates::DateTime> got = ParseDate(Value::Text(c.input), ref);
    // Day-first dashed dates ("29-06-2016") that month-first reading
    // refuses are read by parseDate's fixed layouts, as documented.
    if (c.MustFail() && got.has_value() && !dates::ParseAny(c.input) &&
        c.input.find_first_not_of("0123456789-") == std::string::npos) {
      day_first.push_back(c.id);
      got = Fail("read by the day-first layouts");
    }
    Score(c, got, t);
  }
  EXPECT_GT(t.yes, 0);
  Report("parseDate", t);
  std::cout << "parseDate: failing rows read by the day-first layouts";
  for (const std::string& id : day_first) std::cout << " " << id;
  std::cout << "\n";
}

}  // namespace
}  // namespace morvix::formula
