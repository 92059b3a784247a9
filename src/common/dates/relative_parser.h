// Reads English phrases that name a date relative to a given moment:
//   weekdays        "friday", "next monday", "last tue", "this sunday",
//                   "wednesday next week"
//   casual days     "now", "today", "tonight", "tomorrow", "yesterday",
//                   "last night", "day after tomorrow", "day before yesterday"
//   casual times    "morning" (8:00), "noon" (12:00), "afternoon" (15:00),
//                   "evening" (18:00), "midnight" (0:00)
//   hours           "5pm", "at 11 a.m."; hour and minute "17:30", "5:30 pm"
//   ahead           "in 3 days", "within a week", "in half an hour",
//                   "2 weeks from now", "next week", "next month", "next year"
//   past            "5 minutes ago", "a year ago", "last week", "last month"
//   month names     "march 5", "5th of march", "march 5th, 2025"
//   slashes         "15/03", "15/03/2025" (day first)
// Phrases may stand anywhere in the text and combine ("next friday at
// 5pm", "tomorrow 10:30"); other words are passed over, but a text with
// digits or a zone that no phrase reads is refused (a known abbreviation
// anywhere, or capitals where a zone stands: "10:00 XYZ"), so that a date,
// time, offset or zone is never half read. Days, months and years move the
// wall-clock date in the zone of the reference moment; seconds, minutes and
// hours move the instant. Setting an hour clears minutes and seconds.
#ifndef MORVIX_COMMON_DATES_RELATIVE_PARSER_H_
#define MORVIX_COMMON_DATES_RELATIVE_PARSER_H_

#include <string_view>

#include "common/dates/date_time.h"
#include "common/error.h"

namespace morvix::dates {

// The date-time the phrase names, in the zone of `now`. Fails with "no date
// phrase in <text>" when nothing in the text is a known phrase, with
// "cannot read <word> in <text>" for digits or a zone left unread, with "day
// out of range" for a named date that does not exist, and with "date out of
// range" for a date outside the years 1 to 9999 or a shift of the instant by
// more than two centuries.
Result<DateTime> ParseRelative(std::string_view text, const DateTime& now);

}  // namespace morvix::dates

#endif  // MORVIX_COMMON_DATES_RELATIVE_PARSER_H_
