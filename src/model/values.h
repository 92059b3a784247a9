// JSON-shaped values as the model keeps them: metadata values, feature and
// note properties, external data.
#ifndef MORVIX_MODEL_VALUES_H_
#define MORVIX_MODEL_VALUES_H_

#include "common/json_value.h"

namespace morvix::model {

// Any JSON value: null, boolean, number, text, list, key/value map, and (for
// external data) bytes as a binary value.
using JsonValue = morvix::JsonValue;
// A key/value map of JSON values, keys in ascending byte order.
using JsonMap = morvix::JsonMap;

}  // namespace morvix::model

#endif  // MORVIX_MODEL_VALUES_H_
