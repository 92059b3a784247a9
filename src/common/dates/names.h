// English month, weekday and zone names shared by the date readers.
#ifndef MORVIX_COMMON_DATES_NAMES_H_
#define MORVIX_COMMON_DATES_NAMES_H_

#include <optional>
#include <string_view>

namespace morvix::dates {

// 1-12 for a lower-case month name or its abbreviation ("mar", "sept"),
// else 0.
int MonthFromName(std::string_view lower);
// 0 (Sunday) to 6 for a lower-case weekday name or abbreviation, else -1.
int WeekdayFromName(std::string_view lower);
// The offset east of UTC, in minutes, of a lower-case zone abbreviation
// ("utc", "z", "est", "cest"); nothing for any other word.
std::optional<int> ZoneAbbreviationOffset(std::string_view lower);
// "January" ... "December" for 1-12.
std::string_view MonthName(unsigned month);

}  // namespace morvix::dates

#endif  // MORVIX_COMMON_DATES_NAMES_H_
