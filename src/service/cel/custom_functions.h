// The system's own functions of expression environments, each with one
// overload in the global form: isEmpty(string), trim(string),
// toString(Any), helper_select(helper, element),
// helper_select_field(helper, element, field), getDataFeatures(value) and
// get(map, key). None of them fails on odd arguments of a fitting type:
// they answer the empty text, an empty map or null.
#ifndef MORVIX_SERVICE_CEL_CUSTOM_FUNCTIONS_H_
#define MORVIX_SERVICE_CEL_CUSTOM_FUNCTIONS_H_

#include "common/error.h"
#include "service/cel/env.h"
#include "service/cel/value.h"

namespace morvix::service::cel {

Status DeclareCustomFunctions(Environment& env);

// A value handed in by the host, as the functions give it back to the
// expression: maps with text keys become maps of the expression with their
// values converted, lists likewise; int, double, string, bytes, bool and
// null stay; anything else (uint, timestamps, lists of texts) becomes its
// default text form.
Value PlainToCel(const Value& v);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_CUSTOM_FUNCTIONS_H_
