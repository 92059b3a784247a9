/*
 * Carries out the operators of formulas on loosely typed values, along with indexing, property
 * lookup and date reading. Operators work on an Operand, which holds a value or a bare decimal and
 * converts between them at most once. The functions taking plain values wrap them in operands and
 * share Calculate, Order and OperandsEqual with ApplyBinary, so both ways in give the same
 * answers. Without a decimal reading, arithmetic, negation and mixed ordering fail, while equality
 * falls back to comparing texts.
 */
#include "formula/operations.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "common/dates/relative_parser.h"
#include "common/dates/tolerant_parser.h"
#include "common/utf8.h"

namespace morvix::formula {
namespace {

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Reads a floating-point literal (optional sign, digits with an optional
// fraction and exponent, "inf", "infinity", "nan" in any case); 0 when it
// does not read or is out of range.
double ParseFloatText(std::string_view s) {
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (EqualsIgnoreAsciiCase(body, "inf") ||
      EqualsIgnoreAsciiCase(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (EqualsIgnoreAsciiCase(body, "nan")) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // A sign has been taken off already, and from_chars would accept another minus: without this
  // check "--5" would read as 5. It also keeps from_chars from trying its own spellings of
  // infinity and NaN.
  if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.')) {
    return 0;
  }
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v,
                                   std::chars_format::general);
  // Text left over spoils the whole literal, so "12abc" gives 0 and not 12.
  if (end != body.data() + body.size()) return 0;
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero, overflow does not read.
    return 0;
  }
  if (ec != std::errc()) return 0;
  return negative ? -v : v;
}

std::optional<Decimal> DecimalFromText(std::string_view text) {
  auto r = Decimal::FromString(TrimSpace(text));
  if (!r) return std::nullopt;
  return *std::move(r);
}

bool OperandsEqual(const Operand& a, const Operand& b) {
  // Numbers compare by value whatever their kinds, so the text "5" equals the number 5. Null reads
  // as zero and therefore equals 0.
  if (const Decimal* x = a.Reading()) {
    if (const Decimal* y = b.Reading()) return *x == *y;
  }
  // Reached when at least one side has no decimal reading. ToText turns null into an empty text,
  // so without these two checks null could equal a value that merely prints as nothing.
  if (a.Kind() == ValueKind::kNull) return b.Kind() == ValueKind::kNull;
  if (b.Kind() == ValueKind::kNull) return false;
  return ToText(a.Get()) == ToText(b.Get());
}

Result<bool> Order(BinaryOp op, const Operand& a, const Operand& b) {
  int c;
  // Two texts are ordered byte by byte even when both hold numbers: "10" is less than "9". If one
  // side is the number 10, both are read as decimals and 10 is the greater.
  if (a.Kind() == ValueKind::kText && b.Kind() == ValueKind::kText) {
    int r = a.Get().AsText().compare(b.Get().AsText());
    c = r < 0 ? -1 : (r > 0 ? 1 : 0);
  } else {
    const Decimal* x = a.Reading();
    const Decimal* y = x == nullptr ? nullptr : b.Reading();
    if (y == nullptr) {
      std::string_view sign = op == BinaryOp::kLess          ? "<"
                              : op == BinaryOp::kGreater     ? ">"
                              : op == BinaryOp::kLessOrEqual ? "<="
                                                             : ">=";
      return Fail(Errorf("cannot compare values: {} {} {}", a.Get().String(),
                         sign, b.Get().String()));
    }
    c = x->Compare(*y);
  }
  // The default stands for >=, so op must be one of the four ordering operators.
  switch (op) {
    case BinaryOp::kLess:
      return c < 0;
    case BinaryOp::kGreater:
      return c > 0;
    case BinaryOp::kLessOrEqual:
      return c <= 0;
    default:
      return c >= 0;
  }
}

constexpr std::array<std::string_view, 20> kRelativeWords = {
    "next", "last",   "ago",  "today", "tomorrow", "yesterday", "now",
    "week", "month",  "year", "day",   "hour",     "minute",    "this",
    "past", "future", "from", "until", "before",   "after"};

// Whether the text, lower-cased, holds one of the relative words anywhere,
// inside longer words too ("friday" holds "day"). That only lets the phrase
// reader try the text, and it reads a text whole or not at all.
bool HasRelativeWord(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view w : kRelativeWords) {
    if (lower.find(w) != std::string::npos) return true;
  }
  return false;
}

// "m-d-yyyy" style layouts: the lengths allowed for each of three fields
// joined by "-", and which field holds the month.
struct Layout {
  int min_len[3];
  int max_len[3];
  bool day_first;
};

// Tried from top to bottom, month first: 03-04-2024 is March 4. 25-12-2024 fits the first layout
// by length but has no month 25, so it falls through to the day-first one and gives December 25.
// Two-digit years have no day-first layout, so 25-12-06 matches nothing here.
constexpr std::array<Layout, 6> kLayouts = {{
    {{2, 2, 4}, {2, 2, 4}, false},  // 01-02-2006
    {{1, 1, 4}, {2, 2, 4}, false},  // 1-2-2006
    {{2, 2, 2}, {2, 2, 2}, false},  // 01-02-06
    {{1, 1, 2}, {2, 2, 2}, false},  // 1-2-06
    {{2, 2, 4}, {2, 2, 4}, true},   // 02-01-2006
    {{1, 1, 4}, {2, 2, 4}, true},   // 2-1-2006
}};

std::optional<dates::DateTime> ParseLayouts(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dash = text.find('-', start);
    // Without a further dash the count is npos - start, which still covers the rest of the text.
    parts.push_back(text.substr(start, dash - start));
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  // At most four digits and nothing else, so the stoi calls below can neither throw nor overflow.
  for (std::string_view p : parts) {
    if (p.empty() || p.size() > 4) return std::nullopt;
    for (char c : p) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  for (const Layout& l : kLayouts) {
    bool fits = true;
    for (int i = 0; i < 3; ++i) {
      int n = static_cast<int>(parts[i].size());
      fits = fits && n >= l.min_len[i] && n <= l.max_len[i];
    }
    if (!fits) continue;
    int a = std::stoi(std::string(parts[0])),
        b = std::stoi(std::string(parts[1]));
    int year = std::stoi(std::string(parts[2]));
    // Two-digit years turn at 69: 69 becomes 1969 and 68 becomes 2068.
    if (parts[2].size() == 2) year += year >= 69 ? 1900 : 2000;
    int month = l.day_first ? b : a, day = l.day_first ? a : b;
    if (month < 1 || month > 12 || day < 1) continue;
    date::year_month_day ymd{date::year(year),
                             date::month(static_cast<unsigned>(month)),
                             date::day(static_cast<unsigned>(day))};
    // A day the month does not have, as in 02-30-2024, moves on to the next layout instead of
    // rolling over into March.
    if (!ymd.ok() || !dates::DateInRange(ymd)) continue;
    // The result is midnight in UTC; the zone given to ParseDate plays no part here.
    return dates::DateTime::FromLocal(dates::LocalTime{date::local_days(ymd)},
                                      dates::Zone::Utc());
  }
  return std::nullopt;
}

}  // namespace

// Null becomes an empty text, by which ParseDate rejects it, and an empty list of any of the three
// list kinds becomes "0".
std::string ToText(const Value& v) {
  switch (v.Kind()) {
    case ValueKind::kNull:
      return "";
    case ValueKind::kList:
      if (v.AsList().empty()) return "0";
      break;
    case ValueKind::kTextList:
      if (v.AsTextList().empty()) return "0";
      break;
    case ValueKind::kDataObjects:
      if (v.AsDataObjects().empty()) return "0";
      break;
    default:
      break;
  }
  return v.String();
}

// Gives nothing when no number can be read, which the operators turn into an error. Null counts as
// zero and a list as the sum of its elements, nested lists included: [1, [2, 3]] gives 6.
std::optional<Decimal> ToDecimalValue(const Value& v) {
  switch (v.Kind()) {
    case ValueKind::kNull:
      return Decimal();
    case ValueKind::kDecimal:
      return v.AsDecimal();
    case ValueKind::kDouble: {
      auto r = Decimal::FromDouble(v.AsDouble());
      if (!r) return std::nullopt;
      return *std::move(r);
    }
    case ValueKind::kInt:
      return Decimal::FromInt(v.AsInt());
    case ValueKind::kText:
      return DecimalFromText(v.AsText());
    case ValueKind::kList: {
      Decimal sum;
      for (const Value& e : v.AsList()) {
        // An unreadable element does not spoil the sum: in [1, "2", "abc"] the last one has no
        // decimal, its double reading is 0, and the list gives 3. Only a failing addition leaves
        // the whole list without a reading.
        std::optional<Decimal> d = ToDecimalValue(e);
        if (!d) {
          // Elements without a decimal reading add their double reading;
          // infinities and NaN add nothing.
          auto f = Decimal::FromDouble(ToFloat64(e));
          if (!f) continue;
          d = *std::move(f);
        }
        auto s = sum.Add(*d);
        if (!s) return std::nullopt;
        sum = *std::move(s);
      }
      return sum;
    }
    default:
      return DecimalFromText(v.String());
  }
}

// Has no way to fail: text that does not read counts as 0, so a caller cannot tell it from a real
// zero. Infinity and NaN pass through from doubles and from texts such as "inf". Text is not
// trimmed here, unlike in ToDecimalValue.
double ToFloat64(const Value& v) {
  switch (v.Kind()) {
    case ValueKind::kNull:
      return 0;
    case ValueKind::kInt:
      return static_cast<double>(v.AsInt());
    case ValueKind::kDouble:
      return v.AsDouble();
    case ValueKind::kText:
      return ParseFloatText(v.AsText());
    case ValueKind::kDecimal: {
      double d = v.AsDecimal().ToDouble();
      // A decimal beyond the range of a double counts as 0, just as an overflowing text does in
      // ParseFloatText.
      return std::isinf(d) ? 0 : d;
    }
    case ValueKind::kList: {
      double sum = 0;
      for (const Value& e : v.AsList()) sum += ToFloat64(e);
      return sum;
    }
    default:
      return ParseFloatText(v.String());
  }
}

// Text is true whenever it is not empty, so "false" and "0" are both true. Kinds without a case of
// their own, such as text lists and maps, are true even when empty.
bool ToBool(const Value& v) {
  switch (v.Kind()) {
    case ValueKind::kNull:
      return false;
    case ValueKind::kBool:
      return v.AsBool();
    case ValueKind::kText:
      return !v.AsText().empty();
    case ValueKind::kList:
      return !v.AsList().empty();
    case ValueKind::kInt:
      return v.AsInt() != 0;
    case ValueKind::kDouble:
      return v.AsDouble() != 0;
    case ValueKind::kDecimal:
      return !v.AsDecimal().IsZero();
    default:
      return true;
  }
}

// An operand made from a bare decimal gets its Value only when somebody asks, mainly for error
// messages and text comparison, so plain arithmetic never builds one. Both this method and Reading
// fill caches although they are const, so one operand must not be used by several threads at once.
const Value& Operand::Get() const {
  if (value_ == nullptr) value_ = &own_value_.emplace(Value::Dec(*number_));
  return *value_;
}

// Takes the cheapest source first: the bare decimal, a reading supplied from outside, a decimal
// inside the value, and last a conversion. The pointer may lead into this operand and must not
// outlive it.
const Decimal* Operand::Reading() const {
  if (number_ != nullptr) return number_;
  if (known_ != nullptr) return known_->has_value() ? &**known_ : nullptr;
  if (value_->Kind() == ValueKind::kDecimal) return &value_->AsDecimal();
  // The flag is needed because an empty own_reading_ could mean either a failed conversion or one
  // not yet tried; without it a failing text would be parsed again on each call.
  if (!read_) {
    own_reading_ = ToDecimalValue(*value_);
    read_ = true;
  }
  return own_reading_.has_value() ? &*own_reading_ : nullptr;
}

// Division is the default in both switches, so op must be one of the four arithmetic operators;
// any other would be divided. The right side is read only when the left has a reading, and the
// message shows both.
Result<Decimal> Calculate(BinaryOp op, const Operand& a, const Operand& b) {
  const Decimal* x = a.Reading();
  const Decimal* y = x == nullptr ? nullptr : b.Reading();
  if (y == nullptr) {
    std::string_view verb, sign;
    switch (op) {
      case BinaryOp::kAdd:
        verb = "add", sign = "+";
        break;
      case BinaryOp::kSubtract:
        verb = "subtract", sign = "-";
        break;
      case BinaryOp::kMultiply:
        verb = "multiply", sign = "*";
        break;
      default:
        verb = "divide", sign = "/";
        break;
    }
    return Fail(Errorf("cannot {} values: {} {} {}", verb, a.Get().String(),
                       sign, b.Get().String()));
  }
  switch (op) {
    case BinaryOp::kAdd:
      return x->Add(*y);
    case BinaryOp::kSubtract:
      return x->Sub(*y);
    case BinaryOp::kMultiply:
      return x->Mul(*y);
    default:
      // A quotient such as 1/3 has no finite decimal form, so division alone is given a limit of
      // places.
      return x->Div(*y, kDivisionPlaces);
  }
}

// Spellings match exactly, so "AND" is unknown. An unknown text is no error yet; ApplyBinary fails
// when it meets kUnknown.
BinaryOp BinaryOpFromText(std::string_view op) {
  static constexpr std::pair<std::string_view, BinaryOp> kOps[] = {
      {"+", BinaryOp::kAdd},
      {"-", BinaryOp::kSubtract},
      {"*", BinaryOp::kMultiply},
      {"/", BinaryOp::kDivide},
      {"=", BinaryOp::kEquals},
      {"==", BinaryOp::kEquals},
      {"!=", BinaryOp::kNotEquals},
      {"<", BinaryOp::kLess},
      {">", BinaryOp::kGreater},
      {"<=", BinaryOp::kLessOrEqual},
      {">=", BinaryOp::kGreaterOrEqual},
      {"&&", BinaryOp::kAnd},
      {"and", BinaryOp::kAnd},
      {"||", BinaryOp::kOr},
      {"or", BinaryOp::kOr},
  };
  for (const auto& [text, code] : kOps) {
    if (op == text) return code;
  }
  return BinaryOp::kUnknown;
}

namespace {

Result<Value> Arithmetic(BinaryOp op, const Operand& a, const Operand& b) {
  return Value::Dec(MORVIX_TRY(Calculate(op, a, b)));
}

}  // namespace

Result<Value> ApplyBinary(BinaryOp op, const Operand& a, const Operand& b) {
  switch (op) {
    case BinaryOp::kAdd:
    case BinaryOp::kSubtract:
    case BinaryOp::kMultiply:
    case BinaryOp::kDivide:
      return Arithmetic(op, a, b);
    case BinaryOp::kEquals:
      return Value::Bool(OperandsEqual(a, b));
    case BinaryOp::kNotEquals:
      return Value::Bool(!OperandsEqual(a, b));
    case BinaryOp::kLess:
    case BinaryOp::kGreater:
    case BinaryOp::kLessOrEqual:
    case BinaryOp::kGreaterOrEqual:
      return Value::Bool(MORVIX_TRY(Order(op, a, b)));
    // Both operands are already evaluated at this point, so the logical operators have to be
    // handled by the caller beforehand; here they fail like an unknown one.
    case BinaryOp::kAnd:
    case BinaryOp::kOr:
    case BinaryOp::kUnknown:
      break;
  }
  return Fail("unknown operator");
}

Result<Value> Add(const Value& a, const Value& b) {
  return Arithmetic(BinaryOp::kAdd, Operand(a), Operand(b));
}
Result<Value> Subtract(const Value& a, const Value& b) {
  return Arithmetic(BinaryOp::kSubtract, Operand(a), Operand(b));
}
Result<Value> Multiply(const Value& a, const Value& b) {
  return Arithmetic(BinaryOp::kMultiply, Operand(a), Operand(b));
}
Result<Value> Divide(const Value& a, const Value& b) {
  return Arithmetic(BinaryOp::kDivide, Operand(a), Operand(b));
}

// Null reads as zero, so negating it gives zero and not an error.
Result<Value> Negate(const Operand& v) {
  const Decimal* d = v.Reading();
  if (d == nullptr)
    return Fail(Errorf("cannot negate value: {}", v.Get().String()));
  return Value::Dec(d->Neg());
}
Result<Value> Negate(const Value& v) { return Negate(Operand(v)); }

bool Equals(const Value& a, const Value& b) {
  return OperandsEqual(Operand(a), Operand(b));
}

Result<bool> LessThan(const Value& a, const Value& b) {
  return Order(BinaryOp::kLess, Operand(a), Operand(b));
}
Result<bool> GreaterThan(const Value& a, const Value& b) {
  return Order(BinaryOp::kGreater, Operand(a), Operand(b));
}
Result<bool> LessOrEqual(const Value& a, const Value& b) {
  return Order(BinaryOp::kLessOrEqual, Operand(a), Operand(b));
}
Result<bool> GreaterOrEqual(const Value& a, const Value& b) {
  return Order(BinaryOp::kGreaterOrEqual, Operand(a), Operand(b));
}

Result<Value> AccessArray(const Value& array, const Value& index) {
  size_t length;
  if (array.Kind() == ValueKind::kList) {
    length = array.AsList().size();
  } else if (array.Kind() == ValueKind::kTextList) {
    length = array.AsTextList().size();
  } else {
    return Fail(
        Errorf("cannot access non-array value: {}", KindName(array.Kind())));
  }
  // The fraction is cut toward zero: 1.9 picks element 1, and -0.5 picks element 0. An index text
  // that does not read counts as 0 and picks the first element as well.
  double f = std::trunc(ToFloat64(index));
  int64_t pos;
  // Converting NaN or a double outside the int64 range is undefined in C++, so these become the
  // extreme values, which the bounds check then refuses. The limit 9.2e18 lies a little under the
  // largest int64, about 9.223e18.
  if (std::isnan(f)) {
    pos = std::numeric_limits<int64_t>::min();
  } else if (f >= 9.2e18) {
    pos = std::numeric_limits<int64_t>::max();
  } else if (f <= -9.2e18) {
    pos = std::numeric_limits<int64_t>::min();
  } else {
    pos = static_cast<int64_t>(f);
  }
  if (pos < 0 || static_cast<uint64_t>(pos) >= length) {
    return Fail(
        Errorf("array index out of bounds: {} (length: {})", pos, length));
  }
  if (array.Kind() == ValueKind::kList) return array.AsList()[pos];
  return Value::Text(array.AsTextList()[pos]);
}

// Follows a dotted path through nested maps: "a.b" looks up a in the data features and then b in
// what a holds. A null attribute, a missing key or a value on the way that is not a map gives
// null, not an error. A key that itself contains a dot cannot be reached.
Value AccessProperty(const AttributeView* attribute, std::string_view path) {
  if (attribute == nullptr) return Value();
  Value current = attribute->DataFeatures();
  size_t start = 0;
  while (true) {
    if (current.Kind() != ValueKind::kMap) return Value();
    size_t dot = path.find('.', start);
    std::string key(path.substr(start, dot - start));
    const Value::Map& m = current.AsMap();
    auto it = m.find(key);
    if (it == m.end()) return Value();
    // Copied to a local first, because the found value lives inside the map that current holds and
    // is about to give up.
    Value next = it->second;
    current = std::move(next);
    if (dot == std::string_view::npos) return current;
    start = dot + 1;
  }
}

// Absolute readings go first and relative phrases last, so a text that reads as a plain date is
// not taken for a phrase. A value that is already a date time is returned unchanged.
Result<dates::DateTime> ParseDate(const Value& v, const DateReference& ref) {
  if (v.Kind() == ValueKind::kDateTime) return v.AsDateTime();
  std::string text = ToText(v);
  if (text.empty()) return Fail("empty date string");
  bool relative = HasRelativeWord(text);
  if (auto d = dates::ParseAny(text); d.has_value()) return *d;
  if (auto d = ParseLayouts(text); d.has_value()) return *d;
  if (relative) {
    // The clock is read only for a text that holds a relative word and did not read as an absolute
    // date; ref.clock must be set for those.
    dates::DateTime now(ref.clock->Now(), ref.zone);
    if (auto d = dates::ParseRelative(text, now); d.has_value()) return *d;
  }
  return Fail(Errorf("unable to parse date: {}", text));
}

}  // namespace morvix::formula
