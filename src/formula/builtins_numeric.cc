// Numeric built-ins: sums, averages, extremes, rounding and deviation.
#include <cmath>
#include <limits>
#include <optional>

#include "formula/builtins.h"

namespace morvix::formula::builtins {
namespace {

// The decimal readings of the arguments that have one, in order; a
// decimal argument lends its own.
class Readings {
 public:
  // The pointers collected here reach into args and into owned_, so args must outlive this object,
  // and a copy of it would still point into the original's owned_. Arguments without a decimal
  // reading are left out of size() too: readings 2 and 4 beside an unreadable argument average 3,
  // not 2.
  explicit Readings(const Args& args) {
    readings_.reserve(args.size());
    for (const Value& v : args) {
      if (v.Kind() == ValueKind::kDecimal) {
        readings_.push_back(&v.AsDecimal());
      } else if (std::optional<Decimal> d = ToDecimalValue(v)) {
        // Reserved up front: the addresses taken stay valid.
        if (owned_.capacity() == 0) owned_.reserve(args.size());
        readings_.push_back(&owned_.emplace_back(*std::move(d)));
      }
    }
  }

  bool empty() const { return readings_.empty(); }
  size_t size() const { return readings_.size(); }
  auto begin() const { return readings_.begin(); }
  auto end() const { return readings_.end(); }
  // Needs at least one reading; Min and Max test empty() first.
  const Decimal& front() const { return *readings_.front(); }

  // Gives 0 when there are no readings, and stops at the first addition that fails.
  Result<Decimal> Total() const {
    Decimal sum;
    for (const Decimal* d : readings_) sum = MORVIX_TRY(sum.Add(*d));
    return sum;
  }
  // Callers rule out an empty set first, since n would be 0 here.
  Result<Decimal> Mean() const {
    Decimal n = Decimal::FromInt(static_cast<int64_t>(size()));
    return MORVIX_TRY(Total()).Div(n, kDivisionPlaces);
  }

 private:
  std::vector<const Decimal*> readings_;
  std::vector<Decimal> owned_;
};

// The reading of the first argument, 0 without one.
Decimal FirstReading(const Args& args) {
  if (args.empty()) return Decimal();
  return ToDecimalValue(args[0]).value_or(Decimal());
}

// Rounds to a whole number; a missing or unreadable first argument counts as 0.
Result<Value> Rounded(const Args& args, RoundingMode mode) {
  Decimal r = MORVIX_TRY(FirstReading(args).Round(0, mode));
  return Value::Dec(std::move(r));
}

int32_t SaturatedInt32(const Value& v) {
  // Clamps instead of casting directly, which would wrap: 4294967298 would turn into 2.
  int64_t n = TruncatedInt(v);
  if (n > std::numeric_limits<int32_t>::max())
    return std::numeric_limits<int32_t>::max();
  if (n < std::numeric_limits<int32_t>::min())
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(n);
}

// Case and underscores are dropped before the prefix is tested, so one comparison covers several
// spellings: "round_half_up" becomes "ROUNDHALFUP", then "HALFUP".
RoundingMode ModeFromText(std::string_view text) {
  std::string mode;
  for (char c : ToUpperUnicode(text)) {
    if (c != '_') mode.push_back(c);
  }
  // The bare word "ROUND" is cut to an empty text, which matches no name below and ends as kFloor.
  if (mode.size() > 4 && mode.compare(0, 5, "ROUND") == 0) mode.erase(0, 5);
  if (mode == "UP") return RoundingMode::kUp;
  if (mode == "DOWN") return RoundingMode::kDown;
  if (mode == "CEIL" || mode == "CEILING") return RoundingMode::kCeiling;
  if (mode == "HALFUP") return RoundingMode::kHalfUp;
  if (mode == "HALFDOWN") return RoundingMode::kHalfDown;
  if (mode == "HALFEVEN") return RoundingMode::kHalfEven;
  // FLOOR, HALFFLOOR, HALFCEIL, HALFCEILING and anything else.
  return RoundingMode::kFloor;
}

}  // namespace

// Cuts toward zero, so 2.7 gives 2 and -2.7 gives -2.
int64_t TruncatedInt(const Value& v) {
  double f = std::trunc(ToFloat64(v));
  // NaN and out-of-range values must be dealt with before the cast, because converting them to an
  // integer is undefined behaviour.
  if (std::isnan(f)) return 0;
  // The largest int64_t has no exact double, so the bound is a round figure slightly below it;
  // infinity is caught here as well.
  if (f >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (f <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(f);
}

Result<Value> Sum(const EvaluationContext&, const Args& args) {
  return Value::Dec(MORVIX_TRY(Readings(args).Total()));
}

Result<Value> Average(const EvaluationContext&, const Args& args) {
  Readings values(args);
  if (values.empty()) return Value::Dec(Decimal());
  return Value::Dec(MORVIX_TRY(values.Mean()));
}

Result<Value> Min(const EvaluationContext&, const Args& args) {
  Readings values(args);
  if (values.empty()) return Value::Dec(Decimal());
  // Tracks a pointer and copies the decimal only on return. The strict comparison keeps the
  // earliest of equal readings.
  const Decimal* best = &values.front();
  for (const Decimal* d : values) {
    if (*d < *best) best = d;
  }
  return Value::Dec(*best);
}

Result<Value> Max(const EvaluationContext&, const Args& args) {
  Readings values(args);
  if (values.empty()) return Value::Dec(Decimal());
  const Decimal* best = &values.front();
  for (const Decimal* d : values) {
    if (*d > *best) best = d;
  }
  return Value::Dec(*best);
}

Result<Value> Abs(const EvaluationContext&, const Args& args) {
  return Value::Dec(FirstReading(args).Abs());
}

Result<Value> Ceil(const EvaluationContext&, const Args& args) {
  return Rounded(args, RoundingMode::kCeiling);
}

Result<Value> Floor(const EvaluationContext&, const Args& args) {
  return Rounded(args, RoundingMode::kFloor);
}

// Halves go toward positive infinity: 2.5 gives 3, -2.5 gives -2.
Result<Value> Round(const EvaluationContext&, const Args& args) {
  // The sign picks the mode because the two half modes go by magnitude: half-up alone would take
  // -2.5 to -3.
  Decimal r = FirstReading(args);
  Decimal rounded = MORVIX_TRY(r.Round(
      0, r.Sign() < 0 ? RoundingMode::kHalfDown : RoundingMode::kHalfUp));
  return Value::Dec(std::move(rounded));
}

// Population standard deviation of the readings.
Result<Value> StdDeviation(const EvaluationContext&, const Args& args) {
  // Goes over the readings twice, first for the mean and then for the squared differences. For 2
  // and 4 the mean is 3, the squares add up to 2, the variance is 1 and the result is 1.
  Readings values(args);
  if (values.empty()) return Value::Dec(Decimal());
  Decimal n = Decimal::FromInt(static_cast<int64_t>(values.size()));
  Decimal mean = MORVIX_TRY(values.Mean());
  Decimal squares;
  for (const Decimal* d : values) {
    Decimal diff = MORVIX_TRY(d->Sub(mean));
    squares = MORVIX_TRY(squares.Add(MORVIX_TRY(diff.Mul(diff))));
  }
  // Divides by n, not n - 1, as the readings are taken as the whole population.
  Decimal variance = MORVIX_TRY(squares.Div(n, kDivisionPlaces));
  // The root is taken in double, so the result carries double precision at best even though the
  // sums before it are decimal.
  double root = std::sqrt(variance.ToDouble());
  Decimal result = MORVIX_TRY(Decimal::FromDouble(root));
  return Value::Dec(std::move(result));
}

Result<Value> DecimalPlaces(const EvaluationContext&, const Args& args) {
  if (args.size() < 2)
    return Fail("decimalPlaces requires at least 2 arguments");
  std::optional<Decimal> value = ToDecimalValue(args[0]);
  // Unlike Round and Abs, which take an unreadable argument as 0, this one reports an error.
  if (!value) return Fail("first argument must be numeric");
  int32_t places = SaturatedInt32(args[1]);
  // Without a mode the value is floored, toward negative infinity: to one place, 1.29 gives 1.2
  // and -1.21 gives -1.3.
  RoundingMode mode =
      args.size() == 2 ? RoundingMode::kFloor : ModeFromText(ToText(args[2]));
  Decimal r = MORVIX_TRY(value->Round(places, mode));
  return Value::Dec(std::move(r));
}

}  // namespace morvix::formula::builtins
