// The static types the checker reasons with, and the signatures of function
// overloads. Lists and maps are checked as such without their element types;
// `dyn` stands for anything known only at evaluation.
#ifndef MORVIX_SERVICE_CEL_TYPES_H_
#define MORVIX_SERVICE_CEL_TYPES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "service/cel/value.h"

namespace morvix::service::cel {

enum class CheckType : uint8_t {
  kDyn,
  kNull,
  kBool,
  kInt,
  kUint,
  kDouble,
  kString,
  kBytes,
  kList,
  kMap,
  kTimestamp,
  kDuration,
  kType,
  // The well-known `google.protobuf.Any`: as a parameter it accepts a value
  // of any type.
  kAny,
};

std::string_view CheckTypeName(CheckType t);

// The static type of values of a kind (dyn for opaque and error values).
CheckType CheckTypeOf(Kind kind);

// Whether an argument of static type `arg` may be passed for a parameter of
// type `param`: dyn on either side matches, as does a parameter of type Any.
bool Assignable(CheckType param, CheckType arg);

// Whether a value of runtime kind `kind` fits a parameter of type `param`.
bool KindFits(CheckType param, Kind kind);

// One overload of a function: its id, parameter types (the receiver first
// for a receiver-style overload) and result type.
struct OverloadSignature {
  std::string id;
  std::vector<CheckType> params;
  CheckType result = CheckType::kDyn;
  bool receiver_style = false;
};

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_TYPES_H_
