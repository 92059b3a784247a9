#include "legacy/six_decimals.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace morvix::legacy {

double SixDecimals(double v) {
  if (!std::isfinite(v)) return v;
  // The longest text, of -1.8e308, has 309 digits before the point.
  char buffer[400];
  // As printf's "%f", without its locale.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v,
                                 std::chars_format::fixed, 6);
  if (ec != std::errc()) return v;
  double value = 0;
  std::from_chars(buffer, end, value);
  return value == 0 ? 0.0 : value;
}

double SixDecimals(const msgpack::Value& number) {
  // A 32-bit float is held as the double of the same value.
  if (number.IsFloat()) return SixDecimals(number.AsDouble());
  if (number.IsSignedInt()) return static_cast<double>(number.AsInt());
  if (number.IsUnsignedInt()) return static_cast<double>(number.AsUint());
  return 0;
}

}  // namespace morvix::legacy
