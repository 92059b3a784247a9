// Reading durations written as a sequence of decimal numbers with units:
// "1h30m", "1.5s", "-300ms", "2us", "1µs", "10ns".
#ifndef MORVIX_SERVICE_CEL_DURATION_TEXT_H_
#define MORVIX_SERVICE_CEL_DURATION_TEXT_H_

#include <string_view>

#include "common/error.h"
#include "service/cel/value.h"

namespace morvix::service::cel {

// Fails with "invalid duration: <text>" or "duration out of range".
Result<Duration> ParseDurationText(std::string_view text);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_DURATION_TEXT_H_
