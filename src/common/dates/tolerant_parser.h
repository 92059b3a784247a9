// Reads free-form date and time texts: numeric dates with "-", "/" or "."
// ("2024-03-05", "03/05/2024", "3.5.24", "2024.03"), dates with English month
// names ("March 5, 2024", "5 Mar 2024", "05-Mar-2024", "05/Mar/2024",
// "Tue, 05 Mar 2024", "Oct 7, '70"), compact digit forms ("20240305",
// "20240305143000", a bare year "2024", and "yymmdd" before a time where it
// cannot be read month first), the common log form ("05/Mar/2024:14:30:00
// -0700"), each with an optional time ("14:30", "2:3:5.5 pm", "T14:30:00Z",
// "14:30:00:125", "at 3pm") and zone ("Z", "+05:30", "-0800", "UTC",
// "GMT+2", "CEST+0200", "+0000 UTC", "EST", a name or the offset again in
// brackets after it: "GMT+0100 (GMT Daylight Time)"), a date alone with an
// offset ("2024-03-05+08:00"), and the system's own default text form of a
// date-time. Dates outside the years 1 to 9999 are refused. A text is read
// whole or refused: nothing is left over, and offsets given twice must
// agree.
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
