#include "formula/value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace morvix::formula {

Value Value::MakeList(List v) {
  return Value(Storage(std::make_shared<const List>(std::move(v))));
}

Value Value::MakeTextList(TextList v) {
  return Value(Storage(std::make_shared<const TextList>(std::move(v))));
}

Value Value::MakeMap(Map v) {
  return Value(Storage(std::make_shared<const Map>(std::move(v))));
}

Value Value::MakeDataObjects(DataObjectList v) {
  return Value(Storage(std::make_shared<const DataObjectList>(std::move(v))));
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

std::string FormatDouble(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  auto res =
      std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // sci is "[-]d[.ddd]e[+-]xx"
  size_t e = sci.find('e');
  int exp = std::atoi(sci.c_str() + e + 1);
  std::string mantissa = sci.substr(0, e);
  bool negative = mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  std::string out = negative ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = std::abs(exp);
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
    return out;
  }
  size_t int_len = static_cast<size_t>(exp) + 1;
  if (digits.size() <= int_len) {
    out += digits;
    out.append(int_len - digits.size(), '0');
  } else {
    out += digits.substr(0, int_len);
    out += '.';
    out += digits.substr(int_len);
  }
  return out;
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
