/*
 * Builds the container kinds of formula values and renders every kind as text. The factories move
 * their argument into a shared pointer to const, so the contents cannot be changed through the
 * value afterwards. String() calls itself for the elements of lists and maps, and hands doubles to
 * FormatDouble.
 */
#include "formula/value.h"

#include <cmath>

#include "common/number_format.h"

namespace morvix::formula {

Value Value::MakeList(List v) {
  return Value(std::in_place_type<ListPtr>,
               std::make_shared<const List>(std::move(v)));
}

Value Value::MakeTextList(TextList v) {
  return Value(std::in_place_type<TextListPtr>,
               std::make_shared<const TextList>(std::move(v)));
}

Value Value::MakeMap(Map v) {
  return Value(std::in_place_type<MapPtr>,
               std::make_shared<const Map>(std::move(v)));
}

Value Value::MakeDataObjects(DataObjectList v) {
  return Value(std::in_place_type<DataObjectsPtr>,
               std::make_shared<const DataObjectList>(std::move(v)));
}

std::string_view KindName(ValueKind kind) {
  switch (kind) {
    case ValueKind::kNull:
      return "<nil>";
    case ValueKind::kBool:
      return "bool";
    case ValueKind::kInt:
      return "int64";
    case ValueKind::kDouble:
      return "float64";
    case ValueKind::kText:
      return "string";
    case ValueKind::kDecimal:
      return "decimal";
    case ValueKind::kDateTime:
      return "datetime";
    case ValueKind::kList:
      return "list";
    case ValueKind::kTextList:
      return "list of strings";
    case ValueKind::kMap:
      return "map";
    case ValueKind::kDataObjects:
      return "list of data objects";
  }
  return "unknown";
}

// NaN and the infinities go first because they have no decimal digits to take an exponent from.
// Exponents from -4 to 5 give the fixed form; -5 or 6 already switches to the exponent form.
std::string FormatDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  const int exponent = ShortestDecimalDigits(v).exponent;
  if (exponent < -4 || exponent >= 6) return FormatShortestExponent(v, 2);
  return FormatShortestFixed(v);
}

std::string Value::String() const {
  switch (Kind()) {
    case ValueKind::kNull:
      return "<nil>";
    case ValueKind::kBool:
      return AsBool() ? "true" : "false";
    case ValueKind::kInt:
      return std::to_string(AsInt());
    case ValueKind::kDouble:
      return FormatDouble(AsDouble());
    case ValueKind::kText:
      return AsText();
    case ValueKind::kDecimal:
      return AsDecimal().ToString();
    case ValueKind::kDateTime:
      return AsDateTime().ToString();
    // Elements are neither quoted nor escaped, so the text cannot be read back: the list of 1,
    // null and "a b" gives [1 <nil> a b]. An empty list gives [].
    case ValueKind::kList: {
      std::string out = "[";
      const List& l = AsList();
      for (size_t i = 0; i < l.size(); ++i) {
        if (i > 0) out += ' ';
        out += l[i].String();
      }
      return out + "]";
    }
    case ValueKind::kTextList: {
      std::string out = "[";
      const TextList& l = AsTextList();
      for (size_t i = 0; i < l.size(); ++i) {
        if (i > 0) out += ' ';
        out += l[i];
      }
      return out + "]";
    }
    // Entries appear in the iteration order of the map; a single key a holding 1 gives map[a:1].
    case ValueKind::kMap: {
      std::string out = "map[";
      bool first = true;
      for (const auto& [k, v] : AsMap()) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        out += v.String();
      }
      return out + "]";
    }
    // Only the number of objects shows, never their contents: two give [<data object> <data
    // object>].
    case ValueKind::kDataObjects: {
      std::string out = "[";
      for (size_t i = 0; i < AsDataObjects().size(); ++i) {
        if (i > 0) out += ' ';
        out += "<data object>";
      }
      return out + "]";
    }
  }
  return "";
}

}  // namespace morvix::formula
