// Reads free-form date and time texts: numeric dates with "-", "/" or "."
// ("2024-03-05", "03/05/2024", "3.5.24"), dates with English month names
// ("March 5, 2024", "5 Mar 2024", "05-Mar-2024", "05/Mar/2024",
// "Tue, 05 Mar 2024"), compact digit forms ("20240305", "20240305143000", a
// bare year "2024"), each with an optional time ("14:30", "2:30:15.5 pm",
// "T14:30:00Z", "at 3pm") and zone ("Z", "+05:30", "-0800", "UTC", "GMT+2",
// "+0000 UTC", "EST"), and the system's own default text form of a
// date-time. Dates outside the years 1 to 9999 are refused.
#ifndef MORVIX_COMMON_DATES_TOLERANT_PARSER_H_
#define MORVIX_COMMON_DATES_TOLERANT_PARSER_H_

#include <string_view>

#include "common/dates/date_time.h"
#include "common/error.h"

namespace morvix::dates {

struct ParseOptions {
  // An all-numeric date whose first two fields could be either is read
  // month first unless this is set; a reading that fails is not retried the
  // other way round.
  bool day_first = false;
  // The zone of a text that names none.
  Zone default_zone = Zone::Utc();
};

// Fails with "cannot read date from <text>" (or a more precise reason such
// as "month out of range") when the text is no date of the known forms.
Result<DateTime> ParseAny(std::string_view text,
                          const ParseOptions& options = {});

}  // namespace morvix::dates

#endif  // MORVIX_COMMON_DATES_TOLERANT_PARSER_H_
