/*
 * Looks up English month, weekday and zone names in fixed tables by linear search. The place of a
 * month or weekday in its table gives its number, so the order of those entries must stay: months
 * count from 1, weekdays from Sunday as 0. Words are compared exactly as given, so a caller has to
 * lower-case them first.
 */
#include "common/dates/names.h"

#include <array>

namespace morvix::dates {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kWeekdays = {
    "sunday",   "monday", "tuesday", "wednesday",
    "thursday", "friday", "saturday"};

struct Abbreviation {
  std::string_view name;
  int offset_minutes;
};
// The declared size must match the number of entries. With too few, the rest would be empty names
// with offset 0, and an empty word would match them.
constexpr std::array<Abbreviation, 28> kAbbreviations = {{
    {"utc", 0},    {"gmt", 0},    {"ut", 0},      {"z", 0},       {"est", -300},
    {"edt", -240}, {"cst", -360}, {"cdt", -300},  {"mst", -420},  {"mdt", -360},
    {"pst", -480}, {"pdt", -420}, {"akst", -540}, {"akdt", -480}, {"hst", -600},
    {"cet", 60},   {"cest", 120}, {"eet", 120},   {"eest", 180},  {"wet", 0},
    {"west", 60},  {"bst", 60},   {"msk", 180},   {"jst", 540},   {"kst", 540},
    {"aest", 600}, {"aedt", 660}, {"nzst", 720},
}};

}  // namespace

int MonthFromName(std::string_view lower) {
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (lower == kMonths[i] || lower == kMonths[i].substr(0, 3)) {
      return static_cast<int>(i) + 1;
    }
  }
  // "sept" is neither the full name nor its first three letters, so the loop misses it.
  if (lower == "sept") return 9;
  return 0;
}

int WeekdayFromName(std::string_view lower) {
  for (size_t i = 0; i < kWeekdays.size(); ++i) {
    if (lower == kWeekdays[i] || lower == kWeekdays[i].substr(0, 3)) {
      return static_cast<int>(i);
    }
  }
  if (lower == "tues") return 2;
  if (lower == "thur" || lower == "thurs") return 4;
  return -1;
}

std::optional<int> ZoneAbbreviationOffset(std::string_view lower) {
  for (const Abbreviation& a : kAbbreviations) {
    if (lower == a.name) return a.offset_minutes;
  }
  return std::nullopt;
}

std::string_view MonthName(unsigned month) {
  // Month 0 has to stop here, since month - 1 would wrap to a huge index.
  if (month < 1 || month > 12) return "";
  return kMonthNames[month - 1];
}

}  // namespace morvix::dates
