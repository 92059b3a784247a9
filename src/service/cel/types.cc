/*
 * Links the static types of the checker with the kinds that values have at evaluation.
 * `Assignable` decides between two static types, and `KindFits` decides for an actual value by
 * mapping its kind through `CheckTypeOf`. Apart from the wildcards, a match must be exact, so no
 * numeric type stands in for another.
 */
#include "service/cel/types.h"

namespace morvix::service::cel {

std::string_view CheckTypeName(CheckType t) {
  switch (t) {
    case CheckType::kDyn:
      return "dyn";
    case CheckType::kNull:
      return "null_type";
    case CheckType::kBool:
      return "bool";
    case CheckType::kInt:
      return "int";
    case CheckType::kUint:
      return "uint";
    case CheckType::kDouble:
      return "double";
    case CheckType::kString:
      return "string";
    case CheckType::kBytes:
      return "bytes";
    case CheckType::kList:
      return "list";
    case CheckType::kMap:
      return "map";
    case CheckType::kTimestamp:
      return "google.protobuf.Timestamp";
    case CheckType::kDuration:
      return "google.protobuf.Duration";
    case CheckType::kType:
      return "type";
    case CheckType::kAny:
      return "google.protobuf.Any";
  }
  return "dyn";
}

// Kinds that land on dyn do not become wildcards at evaluation: `KindFits` compares the result
// with the parameter type, so an opaque value fits only a dyn or Any parameter.
CheckType CheckTypeOf(Kind kind) {
  switch (kind) {
    case Kind::kNull:
      return CheckType::kNull;
    case Kind::kBool:
      return CheckType::kBool;
    case Kind::kInt:
      return CheckType::kInt;
    case Kind::kUint:
      return CheckType::kUint;
    case Kind::kDouble:
      return CheckType::kDouble;
    case Kind::kString:
      return CheckType::kString;
    case Kind::kBytes:
      return CheckType::kBytes;
    case Kind::kList:
      return CheckType::kList;
    case Kind::kMap:
      return CheckType::kMap;
    case Kind::kTimestamp:
      return CheckType::kTimestamp;
    case Kind::kDuration:
      return CheckType::kDuration;
    case Kind::kType:
      return CheckType::kType;
    default:
      return CheckType::kDyn;
  }
}

// The rule is not symmetric for Any: an int argument passes for an Any parameter, but an Any
// argument does not pass for an int parameter. A dyn argument passes everywhere because its kind
// is not yet known.
bool Assignable(CheckType param, CheckType arg) {
  return param == CheckType::kDyn || param == CheckType::kAny ||
         arg == CheckType::kDyn || param == arg;
}

// The wildcards are handled first because `CheckTypeOf` never returns Any, so comparing alone
// would turn every value away.
bool KindFits(CheckType param, Kind kind) {
  if (param == CheckType::kDyn || param == CheckType::kAny) return true;
  return CheckTypeOf(kind) == param;
}

}  // namespace morvix::service::cel
