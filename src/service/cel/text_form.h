// Values as text: the default text form that the system uses wherever a
// computed value becomes text, and the text forms of timestamps and
// durations that CEL's string conversion gives.
#ifndef MORVIX_SERVICE_CEL_TEXT_FORM_H_
#define MORVIX_SERVICE_CEL_TEXT_FORM_H_

#include <string>

#include "service/cel/value.h"

namespace morvix::service::cel {

// "<nil>" for null, "true", "42", "0.5", "1e+06", "NaN", "+Inf", the text
// itself, bytes as "[104 105]", "[1 a <nil>]", "map[a:1 b:2]" (keys in
// ascending order), "2024-01-15 00:00:00 +0000 UTC", "1h2m3.5s", type names.
std::string DefaultText(const Value& v);

// "1h2m3.5s", "1.5ms", "0s".
std::string FormatDurationText(const Duration& d);
// Seconds with the fraction's significant digits: "100s", "-1.5s".
std::string FormatDurationSeconds(const Duration& d);
// RFC 3339 with up to nine fraction digits, "Z" for offset zero.
std::string FormatTimestamp(const Time& t);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_TEXT_FORM_H_
