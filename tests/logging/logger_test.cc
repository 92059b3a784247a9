/*
 * Pins down the logger's output byte by byte: the JSON and text forms of a record, level
 * filtering, time zones, quoting, odd arguments and configuration. The fixture replaces the clock
 * with a fixed one and collects finished lines in lines_, so a test logs something and compares
 * the text. Level, format, clock, output and the TZ variable belong to the whole process, so SetUp
 * puts them in a known state and TearDown undoes that. The number formatting and level parsing
 * tests call plain functions and need no fixture.
 */
#include "logging/logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"

namespace morvix::logging {
namespace {

using std::chrono::nanoseconds;

// 2024-05-06T07:08:09.123456789Z.
const TimePoint kNow{nanoseconds{1714979289'123456789}};

// Returns the same time on each call and counts the calls. The counter is mutable because Now is
// const, and atomic because the concurrent test logs from several threads.
class CountingClock final : public Clock {
 public:
  TimePoint Now() const override {
    ++calls;
    return kNow;
  }
  mutable std::atomic<int> calls{0};
};

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // The value is copied, since the pointer from getenv may no longer hold it after the setenv
    // below.
    if (tz != nullptr) saved_tz_ = tz;
    setenv("TZ", "UTC", 1);
    // The C library picks up a changed TZ through tzset, so each change of the variable is
    // followed by it.
    tzset();
    SetClockForTesting(&clock_);
    SetOutputForTesting(
        [this](std::string_view line) { lines_.emplace_back(line); });
    Configure("", "");
  }
  // The output callback captures this and the clock is a member, so both have to be detached
  // before the fixture is destroyed.
  void TearDown() override {
    SetOutputForTesting(nullptr);
    SetClockForTesting(nullptr);
    Configure("", "");
    // An unset TZ and an empty one mean different things, so a variable that was not set is
    // removed instead of being set to "".
    if (saved_tz_.has_value()) {
      setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  CountingClock clock_;
  // There is no lock here: the concurrent test counts on the logger calling the output for one
  // line at a time.
  std::vector<std::string> lines_;
  std::optional<std::string> saved_tz_;
};

TEST_F(LoggerTest, DefaultLevelDropsDebugWithoutTakingTheTime) {
  Debug("hidden", "k", 1);
  EXPECT_TRUE(lines_.empty());
  // A dropped record must cost no clock reading, which shows that the level is tested first.
  EXPECT_EQ(clock_.calls.load(), 0);
  Info("i");
  Warn("w");
  Error("e");
  ASSERT_EQ(lines_.size(), 3u);
  EXPECT_NE(lines_[0].find("\"level\":\"INFO\",\"msg\":\"i\""),
            std::string::npos);
  EXPECT_NE(lines_[1].find("\"level\":\"WARN\",\"msg\":\"w\""),
            std::string::npos);
  EXPECT_NE(lines_[2].find("\"level\":\"ERROR\",\"msg\":\"e\""),
            std::string::npos);
}

TEST_F(LoggerTest, JsonRecordHasTimeLevelMsgThenPairsInOrder) {
  // The last value, 2^63, is one more than a signed 64-bit integer can hold, so it would come out
  // negative if it were converted to one.
  Info("hello", "zeta", 3, "ok", true, "name", "x", "ratio", 0.25, "big",
       uint64_t{1} << 63);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0],
            "{\"time\":\"2024-05-06T07:08:09.123456789Z\",\"level\":\"INFO\","
            "\"msg\":\"hello\","
            "\"zeta\":3,\"ok\":true,\"name\":\"x\",\"ratio\":0.25,\"big\":"
            "9223372036854775808}\n");
}

TEST_F(LoggerTest, TextRecordUsesMillisecondsAndQuotesWhenNeeded) {
  Configure("info", "TEXT");
  Info("hello world", "count", 3, "ok", false, "path", "/tmp/a b", "plain",
       "x");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0],
            "time=2024-05-06T07:08:09.123Z level=INFO msg=\"hello world\" "
            "count=3 ok=false "
            "path=\"/tmp/a b\" plain=x\n");
}

TEST_F(LoggerTest, TimeIsLocalWithItsOffset) {
  // India is 5 hours 30 minutes ahead of UTC, so 07:08:09 becomes 12:38:09. The half hour also
  // shows that the minutes of the offset are written.
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  Info("a");
  Configure("", "text");
  Info("b");
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_EQ(
      lines_[0].rfind("{\"time\":\"2024-05-06T12:38:09.123456789+05:30\"", 0),
      0u);
  // rfind with position 0 can match at the start alone, so a result of 0 means the line has this
  // prefix.
  EXPECT_EQ(lines_[1].rfind("time=2024-05-06T12:38:09.123+05:30 ", 0), 0u);
}

TEST_F(LoggerTest, ErrorValuesAreWrittenAsTheirText) {
  const morvix::Error err =
      Wrap("failed to open database", morvix::Error("disk full"));
  Warn("Failed to re-enable foreign keys", "error", err);
  Configure("", "text");
  Warn("Failed to re-enable foreign keys", "error", err);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_NE(
      lines_[0].find(",\"error\":\"failed to open database: disk full\"}"),
      std::string::npos);
  EXPECT_NE(lines_[1].find(" error=\"failed to open database: disk full\"\n"),
            std::string::npos);
}

TEST_F(LoggerTest, HostTextNeverBreaksTheLine) {
  // The value holds a line break, a control character and a byte that is not valid UTF-8, and one
  // key holds a line break too, since keys can split a line as well as values.
  Info("line1\nline2", "value", "a\r\nb\x01\xff", "k\ney", "<&>");
  Configure("", "text");
  Info("line1\nline2", "value", "a\r\nb\x01\xff", "k\ney", "<&>");
  ASSERT_EQ(lines_.size(), 2u);
  for (const auto& line : lines_) {
    // The one newline allowed is the last character, which ends the record.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
  }
  EXPECT_NE(
      lines_[0].find(
          "\"msg\":\"line1\\nline2\",\"value\":\"a\\r\\nb\\u0001\\ufffd\","
          "\"k\\ney\":\"\\u003c\\u0026\\u003e\"}"),
      std::string::npos)
      << lines_[0];
  EXPECT_NE(lines_[1].find("msg=\"line1\\nline2\" value=\"a\\r\\nb\\x01\\xff\" "
                           "\"k\\ney\"=<&>\n"),
            std::string::npos)
      << lines_[1];
  auto parsed = nlohmann::json::parse(lines_[0]);
  EXPECT_EQ(parsed["msg"], "line1\nline2");
}

TEST_F(LoggerTest, TextQuoting) {
  // Quotes are needed for an empty value, '=', a quote mark, control characters and invisible ones
  // such as U+200B. A backslash alone or printable non-ASCII letters need none. U+FFFD is quoted
  // but written as itself.
  const struct {
    std::string value;
    const char* want;
  } cases[] = {
      {"", "\"\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"tab\there", "\"tab\\there\""},
      {"back\\slash", "back\\slash"},
      {"é✓", "é✓"},
      {"\u00a0", "\"\\u00a0\""},
      {"\u200b", "\"\\u200b\""},
      {"\x1b[0m", "\"\\x1b[0m\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  Configure("", "text");
  for (const auto& c : cases) {
    lines_.clear();
    Info("m", "v", c.value);
    ASSERT_EQ(lines_.size(), 1u);
    const std::string& line = lines_[0];
    const size_t at = line.find(" v=");
    ASSERT_NE(at, std::string::npos);
    // The value begins three characters after at, past " v=", and the newline at the end is left
    // out, hence size - at - 4.
    EXPECT_EQ(line.substr(at + 3, line.size() - at - 4), c.want) << c.want;
  }
}

TEST_F(LoggerTest, BadKeysAreWrittenUnderBangBadKey) {
  // A value in key position that is not text uses up one argument, and pairing resumes at "k". The
  // final "dangling" has no partner and is treated as a value without a key.
  Info("m", 1, "k", "v", "dangling");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(
      lines_[0].find(
          "\"msg\":\"m\",\"!BADKEY\":1,\"k\":\"v\",\"!BADKEY\":\"dangling\"}"),
      std::string::npos)
      << lines_[0];
}

TEST_F(LoggerTest, MapsRecordsNumbersAndTimes) {
  const nlohmann::json map = {{"b", 1}, {"a", {1, 2.5}}, {"c", nullptr}};
  const std::optional<int> none;
  const Time when = Time::FromUnix(0, 5'000'000);
  // The forms differ on purpose: 1500 ms is 1500000000 nanoseconds in JSON and 1.5s in text. JSON
  // has no NaN, so an error text takes its place there, and an empty optional is null in one form
  // and <nil> in the other. Map keys come out sorted in both.
  Info("m", "map", map, "nan", std::nan(""), "none", none, "d",
       std::chrono::milliseconds(1500), "when", when);
  Configure("", "text");
  Info("m", "map", map, "nan", std::nan(""), "none", none, "d",
       std::chrono::milliseconds(1500), "when", when);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_NE(lines_[0].find(
                "\"map\":{\"a\":[1,2.5],\"b\":1,\"c\":null},"
                "\"nan\":\"!ERROR:json: unsupported value: NaN\",\"none\":null,"
                "\"d\":1500000000,\"when\":\"1970-01-01T00:00:00.005Z\"}"),
            std::string::npos)
      << lines_[0];
  EXPECT_NE(lines_[1].find(
                "map=\"map[a:[1 2.5] b:1 c:<nil>]\" nan=NaN none=<nil> d=1.5s "
                "when=1970-01-01T00:00:00.005Z\n"),
            std::string::npos)
      << lines_[1];
}

TEST(RecordFormatTest, FloatsAndDurationsInTextForm) {
  // 123456 is written plainly while 1e6 already takes an exponent, and at the small end the change
  // lies between 0.0001 and 1e-5. Negative zero keeps its sign.
  const struct {
    double v;
    const char* want;
  } floats[] = {{1e6, "1e+06"},  {123456, "123456"}, {0.0001, "0.0001"},
                {1e-5, "1e-05"}, {1.5, "1.5"},       {-0.0, "-0"},
                {1e21, "1e+21"}, {HUGE_VAL, "+Inf"}};
  for (const auto& f : floats) EXPECT_EQ(FormatFloat(f.v), f.want);
  // Larger units appear once they are needed and the smaller ones then stay, so an hour is 1h0m0s.
  // 3661.5 seconds are 3600 + 60 + 1.5, giving 1h1m1.5s.
  const struct {
    int64_t nanos;
    const char* want;
  } durations[] = {{0, "0s"},
                   {10, "10ns"},
                   {1500, "1.5\u00b5s"},
                   {1'500'000, "1.5ms"},
                   {2'000'000'000, "2s"},
                   {90'000'000'000, "1m30s"},
                   {3'661'500'000'000, "1h1m1.5s"},
                   {3'600'000'000'000, "1h0m0s"},
                   {-1'000'000, "-1ms"}};
  for (const auto& d : durations) EXPECT_EQ(FormatDuration(d.nanos), d.want);
}

TEST(ParseLevelTest, Names) {
  const struct {
    const char* name;
    Level level;
    bool recognised;
  } cases[] = {
      {"debug", Level::kDebug, true}, {"DEBUG", Level::kDebug, true},
      {"Debug", Level::kDebug, true}, {"info", Level::kInfo, true},
      {"warn", Level::kWarn, true},   {"WARNING", Level::kWarn, true},
      {"error", Level::kError, true}, {"verbose", Level::kInfo, false},
      {"trace", Level::kInfo, false}, {" debug", Level::kInfo, false},
      {"", Level::kInfo, false},
      // Letters whose Unicode lower case is ASCII.
      {"WARN\u0130NG", Level::kWarn, true},
      {"\u0130NFO", Level::kInfo, true},
      {"\xff", Level::kInfo, false},
  };
  for (const auto& c : cases) {
    const ParsedLevel got = ParseLevel(c.name);
    EXPECT_EQ(got.level, c.level) << c.name;
    EXPECT_EQ(got.recognised, c.recognised) << c.name;
  }
  EXPECT_EQ(static_cast<int>(Level::kDebug), -4);
  EXPECT_EQ(static_cast<int>(Level::kError), 8);
}

TEST_F(LoggerTest, ConfigureSetsLevelAndForm) {
  const struct {
    const char* level;
    const char* format;
    Level want_level;
    Format want_format;
  } cases[] = {
      {"DEBUG", "TEXT", Level::kDebug, Format::kText},
      {"WARNING", "Text", Level::kWarn, Format::kText},
      {"verbose", "json", Level::kInfo, Format::kJson},
      {" debug", " text", Level::kInfo, Format::kJson},
      {"", "", Level::kInfo, Format::kJson},
  };
  // The cases run in sequence without a reset: "verbose" after "WARNING" has to give kInfo, so an
  // unknown level returns to the default and does not keep the previous one.
  for (const auto& c : cases) {
    Configure(c.level, c.format);
    EXPECT_EQ(MinimumLevel(), c.want_level) << c.level;
    EXPECT_EQ(OutputFormat(), c.want_format) << c.format;
  }
  Configure("warning", "");
  Info("dropped");
  Warn("kept");
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NE(lines_[0].find("\"msg\":\"kept\""), std::string::npos);
}

// The first Init in the process is the one that reads the variables, so no test that runs before
// this one in the same process may call it.
TEST_F(LoggerTest, InitReadsTheEnvironmentOnce) {
  setenv("LOG_LEVEL", "Debug", 1);
  setenv("LOG_FORMAT", "TEXT", 1);
  Init();
  EXPECT_EQ(MinimumLevel(), Level::kDebug);
  EXPECT_EQ(OutputFormat(), Format::kText);
  setenv("LOG_LEVEL", "error", 1);
  Init();
  // LOG_LEVEL says error by now, but the second Init leaves the level at debug.
  EXPECT_EQ(MinimumLevel(), Level::kDebug);
  unsetenv("LOG_LEVEL");
  unsetenv("LOG_FORMAT");
}

TEST_F(LoggerTest, ConcurrentRecordsStayWholeAndInOrderPerThread) {
  constexpr int kThreads = 4;
  constexpr int kRecords = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because t changes while earlier threads are still
    // running.
    threads.emplace_back([t] {
      for (int i = 0; i < kRecords; ++i) Info("tick", "thread", t, "i", i);
    });
  }
  // Joining first makes it sound to read lines_ without a lock.
  for (auto& th : threads) th.join();
  ASSERT_EQ(lines_.size(), static_cast<size_t>(kThreads * kRecords));
  std::vector<int> next(kThreads, 0);
  for (const auto& line : lines_) {
    // Parsing throws if two records were mixed within a line.
    const auto record = nlohmann::json::parse(line);
    const int t = record["thread"];
    // Records of different threads may interleave freely, but within one thread i has to run 0, 1,
    // 2 and so on, which next tracks per thread.
    EXPECT_EQ(record["i"], next[t]++);
  }
}

}  // namespace
}  // namespace morvix::logging
