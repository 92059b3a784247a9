// The two written forms of a log record: a JSON object per line, or
// space-separated key=value text.
#ifndef MORVIX_LOGGING_RECORD_FORMAT_H_
#define MORVIX_LOGGING_RECORD_FORMAT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/time_codec.h"
#include "logging/log_value.h"

namespace morvix::logging {

enum class Level : int { kDebug = -4, kInfo = 0, kWarn = 4, kError = 8 };

// "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view LevelName(Level level);

// One record, ending in a line feed. `args` alternate keys and values; an
// item in a key position that is not a text is written under "!BADKEY", and
// so is a last key that has no value.
std::string FormatJsonRecord(const Time& time, Level level,
                             std::string_view msg,
                             std::span<const LogValue> args);
std::string FormatTextRecord(const Time& time, Level level,
                             std::string_view msg,
                             std::span<const LogValue> args);

// Helpers of the text form, shared with tests.

// True when a text must be quoted in the text form: it is empty, or holds a
// blank, '=', '"', a control character, invalid UTF-8 or a character that is
// not printable.
bool NeedsQuoting(std::string_view s);
// A double-quoted text with backslash escapes (\n, \t, \", \\, \x1b, \u2028,
// and \x for each invalid byte).
std::string Quote(std::string_view s);
// The shortest text of `v`, in exponent form when the decimal exponent is
// below -4 or at least 6 ("1e+06", "1.5e-07", "123456"); "NaN", "+Inf",
// "-Inf".
std::string FormatFloat(double v);
// A duration as "1h2m3.5s", "1.5ms", "250µs", "10ns" or "0s".
std::string FormatDuration(int64_t nanos);

}  // namespace morvix::logging

#endif  // MORVIX_LOGGING_RECORD_FORMAT_H_
