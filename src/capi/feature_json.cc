#include "capi/feature_json.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "capi/handles.h"
#include "common/json_fields.h"
#include "common/json_writer.h"

namespace morvix::capi {
namespace {

using nlohmann::json;

// A value JSON of the host (NULL: none, read as null); numbers as doubles.
Result<json> ParseValue(const char* text) {
  if (text == nullptr) return json();
  json value = MORVIX_TRY_WRAP(ParseJson(text), "invalid JSON value");
  JsonNumbersToDoubles(value);
  return value;
}

// Whether a JSON text that the library's writer wrote reads back (as
// Feature::ToDict reads a feature's data) into a value that the writer
// writes as the same text. Every value does but a negative zero, written
// "-0" and read back as the integer 0, an invalid byte of a text, written
// "\ufffd" and read back as the character itself, and nesting deeper than
// a read allows; a text that may hold one of them answers false.
bool ReadsBackAlike(std::string_view data) {
  for (size_t at = data.find("-0"); at != std::string_view::npos;
       at = data.find("-0", at + 2)) {
    const size_t next = at + 2;
    if (next == data.size() || data[next] == ',' || data[next] == ']' ||
        data[next] == '}') {
      return false;
    }
  }
  if (data.find("\\ufffd") != std::string_view::npos) return false;
  const auto opened = std::count(data.begin(), data.end(), '[') +
                      std::count(data.begin(), data.end(), '{');
  return opened <= kDefaultJsonMaxDepth;
}

// The feature JSON of a feature whose data the library's writer has just
// written, as ToDict gives it, without reading the data again: "value" is
// the data when it is a list, else the list of its one value.
Result<std::string> WrittenFeatureJson(const model::Feature& feature) {
  if (!ReadsBackAlike(feature.Data)) {
    return WrapError(ToJson(feature.ToDict()), "failed to marshal feature");
  }
  std::string out;
  out.reserve(feature.Value.size() + feature.Data.size() + 48);
  out.append(R"({"featureType":)");
  AppendJsonString(out, feature.GetType());
  out.append(R"(,"name":)");
  AppendJsonString(out, feature.GetName());
  out.append(R"(,"value":)");
  if (feature.Data.empty()) {
    out.append("[]");
  } else if (feature.Data.front() == '[') {
    out.append(feature.Data);
  } else {
    out.push_back('[');
    out.append(feature.Data);
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

}  // namespace

Result<std::string> AddNodeFeatureFromJson(model::ContentNode& node,
                                           std::string_view type,
                                           std::string_view name,
                                           const char* value_json, bool single,
                                           bool as_given) {
  json value = MORVIX_TRY(ParseValue(value_json));
  std::optional<model::Feature> added =
      MORVIX_TRY(node.AddFeature(type, name, value, single, as_given));
  if (!added.has_value()) return Fail("feature not found after adding");
  return WrittenFeatureJson(*added);
}

Status SetNodeFeatureFromJson(model::ContentNode& node, std::string_view type,
                              std::string_view name, const char* value_json) {
  json value = MORVIX_TRY(ParseValue(value_json));
  return node.SetFeature(type, name, value);
}

Result<std::optional<std::string>> NodeFeatureJson(
    const model::ContentNode& node, std::string_view type,
    std::string_view name) {
  const std::optional<model::Feature> feature =
      MORVIX_TRY(NothingUnlessGone(node.GetFeature(type, name)));
  if (!feature.has_value()) return std::optional<std::string>();
  Result<std::string> text = ToJson(feature->ToDict());
  if (!text.has_value()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(*text));
}

Result<std::optional<std::string>> NodeFeatureValueJson(
    const model::ContentNode& node, std::string_view type,
    std::string_view name) {
  std::optional<json> value = MORVIX_TRY(node.GetFeatureValue(type, name));
  if (!value.has_value()) return std::optional<std::string>();
  return std::optional<std::string>(
      MORVIX_TRY_WRAP(ToJson(*value), "failed to marshal feature value"));
}

Result<std::string> FeatureDictsJson(
    const std::vector<model::Feature>& features) {
  json list = json::array();
  for (const model::Feature& feature : features) {
    list.push_back(feature.ToDict());
  }
  return WrapError(ToJson(list), "failed to marshal features");
}

Result<std::string> StoredFeaturesJson(
    const std::vector<model::Feature>& features) {
  return WrapError(
      JsonArrayText(features,
                    [](JsonWriter& w, const model::Feature& feature) {
                      w.BeginObject();
                      if (!feature.Data.empty()) {
                        w.Key("data").String(feature.Data);
                      }
                      if (feature.ID != 0) w.Key("id").Int(feature.ID);
                      w.Key("value").String(feature.Value);
                      w.EndObject();
                    }),
      "failed to marshal features");
}

Result<std::string> FeatureTypeCountsJson(
    const std::vector<model::FeatureTypeWithCount>& types) {
  return WrapError(
      JsonArrayText(types,
                    [](JsonWriter& w, const model::FeatureTypeWithCount& t) {
                      w.BeginObject().Key("count").Int(t.Count);
                      w.Key("id").Int(t.ID).Key("name").String(t.Name);
                      w.EndObject();
                    }),
      "failed to marshal feature types");
}

Result<model::BoxCoordinates> ParseBoxJson(const char* text) {
  if (text == nullptr || *text == '\0') {
    return Fail("bounding box JSON is empty");
  }
  constexpr char kContext[] = "invalid bounding box JSON";
  json object = MORVIX_TRY_WRAP(ParseJson(text), kContext);
  if (object.is_null()) object = json::object();
  JsonFieldReader r = MORVIX_TRY_WRAP(
      JsonFieldReader::Of(object, "the bounding box", kHostWording), kContext);
  double values[4] = {0, 0, 0, 0};  // x, y, width, height
  const char* keys[4] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    MORVIX_TRY_WRAP(r.Double(keys[i], values[i]), kContext);
  }
  return model::BoxCoordinates{values[0], values[1], values[0] + values[2],
                               values[1] + values[3]};
}

Result<std::string> BoxJson(const model::RectangularBoundingBox& box) {
  JsonWriter w;
  w.BeginObject()
      .Key("height")
      .Double(box.Y2 - box.Y1)
      .Key("width")
      .Double(box.X2 - box.X1)
      .Key("x")
      .Double(box.X1)
      .Key("y")
      .Double(box.Y1);
  w.EndObject();
  return WrapError(std::move(w).Finish(), "failed to marshal bounding box");
}

Result<std::string> NodeDictJson(const model::ContentNode& node) {
  json dict = MORVIX_TRY(node.ToDict());
  return WrapError(ToJson(dict), "failed to marshal node dictionary");
}

}  // namespace morvix::capi
