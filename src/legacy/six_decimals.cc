#include "legacy/six_decimals.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace morvix::legacy {
namespace {

constexpr size_t kDecimals = 6;

// `text` is a plain decimal ("-12.3456789"), rounded half away from zero at
// the sixth decimal.
double RoundText(std::string text) {
  const size_t point = text.find('.');
  if (point != std::string::npos && text.size() - point - 1 > kDecimals) {
    const bool up = text[point + kDecimals + 1] >= '5';
    text.resize(point + kDecimals + 1);
    if (up) {
      size_t i = text.size();
      bool carry = true;
      while (carry && i > 0) {
        char& c = text[--i];
        if (c == '.') continue;
        if (c < '0' || c > '9') {  // the sign: carry into a new digit
          ++i;
          break;
        }
        if (c == '9') {
          c = '0';
        } else {
          ++c;
          carry = false;
        }
      }
      if (carry) text.insert(i, 1, '1');
    }
  }
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value == 0 ? 0.0 : value;
}

template <typename T>
double Round(T v) {
  if (!std::isfinite(v)) return static_cast<double>(v);
  // The longest plain text of a double, 5e-324, has 325 digits.
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  if (ec != std::errc()) return static_cast<double>(v);
  return RoundText(std::string(buffer, end));
}

}  // namespace

double SixDecimals(double v) { return Round(v); }

double SixDecimals(float v) { return Round(v); }

double SixDecimals(const msgpack::Value& number) {
  if (number.kind() == msgpack::Value::Kind::kFloat32) {
    // The double holds the float32 exactly.
    return Round(static_cast<float>(number.AsDouble()));
  }
  if (number.IsFloat()) return Round(number.AsDouble());
  if (number.IsSignedInt()) return static_cast<double>(number.AsInt());
  if (number.IsUnsignedInt()) return static_cast<double>(number.AsUint());
  return 0;
}

}  // namespace morvix::legacy
