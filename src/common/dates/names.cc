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

}  // namespace

int MonthFromName(std::string_view lower) {
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (lower == kMonths[i] || lower == kMonths[i].substr(0, 3)) {
      return static_cast<int>(i) + 1;
    }
  }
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

std::string_view MonthName(unsigned month) {
  if (month < 1 || month > 12) return "";
  return kMonthNames[month - 1];
}

}  // namespace morvix::dates
