// The loosely typed values that formulas compute with.
#ifndef MORVIX_FORMULA_VALUE_H_
#define MORVIX_FORMULA_VALUE_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/dates/date_time.h"
#include "common/decimal.h"

namespace morvix::formula {

class Value;
class DataObjectView;

using List = std::vector<Value>;
using TextList = std::vector<std::string>;
using DataObjectList = std::vector<const DataObjectView*>;

enum class ValueKind {
  kNull,
  kBool,
  kInt,
  kDouble,
  kText,
  kDecimal,
  kDateTime,
  kList,
  kTextList,
  kMap,
  kDataObjects,
};

// An immutable formula value. Lists and maps are shared between copies.
class Value {
 public:
  using Map = std::map<std::string, Value>;

  Value() = default;  // null

  static Value Null() { return Value(); }
  static Value Bool(bool v) { return Value(std::in_place_type<bool>, v); }
  static Value Int(int64_t v) { return Value(std::in_place_type<int64_t>, v); }
  static Value Double(double v) { return Value(std::in_place_type<double>, v); }
  static Value Text(std::string v) {
    return Value(std::in_place_type<std::string>, std::move(v));
  }
  static Value Dec(Decimal&& v) {
    return Value(std::in_place_type<Decimal>, std::move(v));
  }
  static Value Dec(const Decimal& v) {
    return Value(std::in_place_type<Decimal>, v);
  }
  static Value Date(dates::DateTime v) {
    return Value(std::in_place_type<dates::DateTime>, std::move(v));
  }
  static Value MakeList(List v);
  static Value MakeTextList(TextList v);
  static Value MakeMap(Map v);
  static Value MakeDataObjects(DataObjectList v);

  ValueKind Kind() const { return static_cast<ValueKind>(storage_.index()); }
  bool IsNull() const { return Kind() == ValueKind::kNull; }

  // Accessors; each requires the matching kind.
  bool AsBool() const { return std::get<bool>(storage_); }
  int64_t AsInt() const { return std::get<int64_t>(storage_); }
  double AsDouble() const { return std::get<double>(storage_); }
  const std::string& AsText() const { return std::get<std::string>(storage_); }
  const Decimal& AsDecimal() const { return std::get<Decimal>(storage_); }
  const dates::DateTime& AsDateTime() const {
    return std::get<dates::DateTime>(storage_);
  }
  const List& AsList() const { return *std::get<ListPtr>(storage_); }
  const TextList& AsTextList() const {
    return *std::get<TextListPtr>(storage_);
  }
  const Map& AsMap() const { return *std::get<MapPtr>(storage_); }
  const DataObjectList& AsDataObjects() const {
    return *std::get<DataObjectsPtr>(storage_);
  }

  // The default text form: "<nil>", "true", "42", "0.5", "1e+06", the text
  // itself, "2.5", "2024-01-15 00:00:00 +0000 UTC", "[1 a <nil>]",
  // "map[a:1 b:2]".
  std::string String() const;

 private:
  using ListPtr = std::shared_ptr<const List>;
  using TextListPtr = std::shared_ptr<const TextList>;
  using MapPtr = std::shared_ptr<const Map>;
  using DataObjectsPtr = std::shared_ptr<const DataObjectList>;
  using Storage = std::variant<std::monostate, bool, int64_t, double,
                               std::string, Decimal, dates::DateTime, ListPtr,
                               TextListPtr, MapPtr, DataObjectsPtr>;

  template <typename T, typename A>
  Value(std::in_place_type_t<T> kind, A&& v)
      : storage_(kind, std::forward<A>(v)) {}

  Storage storage_;
};

// The name of a value's kind in messages ("<nil>" for null).
std::string_view KindName(ValueKind kind);

// A double in its default text form: shortest round-trip digits, exponent
// form below 1e-4 and from 1e6 on ("1e+06", "1.5e-05").
std::string FormatDouble(double v);

}  // namespace morvix::formula

#endif  // MORVIX_FORMULA_VALUE_H_
