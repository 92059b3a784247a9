/*
 * Converts boxes to the value of the "spatial:bbox" feature and reads such values back.
 * ParseBboxCoordinates settles the shape of the list, passes each element to ToFloat64 and turns
 * its errors into validation errors that name the element's index. The order of the corners is not
 * compared here, so x1 may exceed x2 in a parsed result.
 */
#include "model/bounding_box.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "common/json_writer.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

using nlohmann::json;

constexpr char kNeedsFour[] =
    "spatial:bbox value must be [x1, y1, x2, y2] (4 coordinates)";

// ToFloat64 deals with numbers and strings before it asks for a name, so they have no case here
// and would come out as "value".
const char* KindName(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "bool";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::binary:
      return "binary";
    default:
      return "value";
  }
}

// True for an empty list, which ParseBboxCoordinates then refuses by its length.
bool AllNumbers(const json& list) {
  for (const json& v : list) {
    if (!v.is_number()) return false;
  }
  return true;
}

}  // namespace

Feature BoundingBoxFeature(const RectangularBoundingBox& box) {
  json data = json::array({json::array({box.X1, box.Y1, box.X2, box.Y2})});
  // Stored coordinates are finite, so the data always writes.
  return Feature{
      .ID = 0, .Value = "spatial:bbox", .Data = ToJson(data).value_or("[]")};
}

Result<double> ToFloat64(const JsonValue& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) {
    return Fail(Errorf("cannot convert {} to number", KindName(value)));
  }
  const std::string& text = value.get_ref<const std::string&>();
  std::string_view digits = text;
  // std::from_chars rejects a leading plus, so one is dropped and "+1.5" reads as 1.5. In "+-5"
  // the plus stays, which makes the text fail instead of reading as -5.
  if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') {
    digits.remove_prefix(1);
  }
  double d = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                   d, std::chars_format::general);
  // The whole text has to be consumed, so "12px" fails. from_chars also accepts "inf" and "nan",
  // which the isfinite test refuses.
  if (digits.empty() || ec != std::errc() ||
      end != digits.data() + digits.size() || !std::isfinite(d)) {
    return Fail(Errorf("cannot convert string '{}' to number", text));
  }
  return d;
}

Result<BoxCoordinates> ParseBboxCoordinates(const JsonValue& value) {
  if (value.is_null()) {
    return Fail(NewValidationError("spatial:bbox value cannot be nil"));
  }
  if (!value.is_array()) {
    return Fail(NewValidationError(
        "spatial:bbox value must be an array of 4 coordinates [x1, y1, x2, "
        "y2]"));
  }
  const json* list = &value;
  // Unwraps one level only: [[1,2,3,4]] yields the inner four, while [[[1,2,3,4]]] yields a list
  // of one element and fails the length check.
  if (!AllNumbers(*list) && list->size() == 1 && (*list)[0].is_array()) {
    list = &(*list)[0];
  }
  if (list->size() != 4) return Fail(NewValidationError(kNeedsFour));
  BoxCoordinates out{};
  for (size_t i = 0; i < 4; ++i) {
    Result<double> d = ToFloat64((*list)[i]);
    if (!d.has_value()) {
      return Fail(NewValidationError(
          fmt::format("spatial:bbox coordinate {}: {}", i, d.error().Text())));
    }
    out[i] = *d;
  }
  return out;
}

}  // namespace morvix::model
