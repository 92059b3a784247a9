// Reading JSON texts into nlohmann values, safely: invalid UTF-8 becomes
// U+FFFD, nesting depth is bounded, and failures are errors, never
// exceptions.
#ifndef MORVIX_COMMON_JSON_READER_H_
#define MORVIX_COMMON_JSON_READER_H_

#include <cstddef>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "common/error.h"

namespace morvix {

inline constexpr int kDefaultJsonMaxDepth = 512;

// Parses one JSON text (surrounding white space allowed, nothing else).
// Arrays and objects nested deeper than `max_depth` fail with
// "json: nesting depth exceeds <max_depth>".
Result<nlohmann::json> ParseJson(std::string_view text,
                                 int max_depth = kDefaultJsonMaxDepth);

// What a JSON text from outside may ask the parser to build.
struct JsonLimits {
  int max_depth = kDefaultJsonMaxDepth;
  size_t max_bytes = std::numeric_limits<size_t>::max();
  // Values are counted before parsing: one for the text, and one more for
  // each '[', '{' and ',' outside strings (an empty array or object counts
  // one more than it holds).
  size_t max_values = std::numeric_limits<size_t>::max();
};

// ParseJson within `limits`; a longer text fails with "json: text exceeds
// <max_bytes> bytes", one with more values with "json: more than
// <max_values> values", both before anything is parsed.
Result<nlohmann::json> ParseJson(std::string_view text,
                                 const JsonLimits& limits);

// ParseJson's reading for a caller that takes the values of the text as
// they come (nlohmann's SAX events) instead of as one value: the same
// limits, repair and messages. A handler that returns false for an event
// stops the reading, which then fails with "json: reading stopped".
Status ReadJsonEvents(std::string_view text, const JsonLimits& limits,
                      nlohmann::json_sax<nlohmann::json>& events);

// The member of `object` that a record field named `name` reads: the member
// with exactly that key, else one whose key equals it without regard to case
// (the first such key in byte order). Null when there is none or `object` is
// not an object.
const nlohmann::json* FindKeyFold(const nlohmann::json& object,
                                  std::string_view name);

// Turns every number inside `value` into a double, as free-form values read
// from JSON hold them.
void JsonNumbersToDoubles(nlohmann::json& value);

}  // namespace morvix

#endif  // MORVIX_COMMON_JSON_READER_H_
