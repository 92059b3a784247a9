/*
 * Splits and joins feature keys, decodes a feature's JSON text into a list of values, and groups
 * tags into features. GetValue and ToDict each parse Data anew; the first reports unreadable text,
 * the second swallows it.
 */
#include "model/feature.h"

#include <nlohmann/json.hpp>
#include <unordered_map>

#include "common/json_reader.h"
#include "common/json_writer.h"

namespace morvix::model {

using nlohmann::json;

std::string Feature::GetType() const {
  const size_t colon = Value.find(':');
  return colon == std::string::npos ? Value : Value.substr(0, colon);
}

// Later colons stay in the name: "tag:a:b" has type "tag" and name "a:b".
std::string Feature::GetName() const {
  const size_t colon = Value.find(':');
  return colon == std::string::npos ? std::string() : Value.substr(colon + 1);
}

Result<JsonValue> Feature::GetValue() const {
  if (Data.empty()) return json();
  json decoded =
      MORVIX_TRY_WRAP(ParseJson(Data), "failed to parse feature data");
  if (decoded.is_null()) return json();
  if (decoded.is_array()) {
    if (decoded.empty()) return json();
    return decoded;
  }
  return json::array({std::move(decoded)});
}

JsonValue Feature::ToDict() const {
  json values = json::array();
  if (!Data.empty()) {
    Result<json> decoded = ParseJson(Data);
    if (decoded.has_value()) {
      // Unlike GetValue, a stored JSON null is wrapped like any other single value, giving [null].
      values = decoded->is_array() ? std::move(*decoded)
                                   : json::array({std::move(*decoded)});
    }
  }
  return json{{"featureType", GetType()},
              {"name", GetName()},
              {"value", std::move(values)}};
}

std::string FeatureKey(std::string_view type, std::string_view name) {
  std::string key;
  key.reserve(type.size() + 1 + name.size());
  key.append(type).push_back(':');
  key.append(name);
  return key;
}

std::vector<Feature> ConsolidateTagsToFeatures(const TagList& tags) {
  std::vector<Feature> features;
  std::vector<json> lists;
  // The keys are views of the names inside `tags`, which must stay unchanged during the call.
  std::unordered_map<std::string_view, size_t> slot;
  for (const Tag& tag : tags) {
    // A new name takes the next index, shared by `features` and `lists`, so both must grow
    // together. Tags a, b, a get slots 0, 1, 0, and lists[0] ends with two maps.
    auto [it, added] = slot.try_emplace(tag.Name, features.size());
    if (added) {
      features.push_back(Feature{.Value = FeatureKey("tag", tag.Name)});
      lists.push_back(json::array());
    }
    lists[it->second].push_back(TagDataMap(tag));
  }
  for (size_t i = 0; i < features.size(); ++i) {
    // A list of maps read from stored rows always writes; a NaN set in
    // memory leaves the data empty.
    features[i].Data = ToJson(lists[i]).value_or(std::string());
  }
  return features;
}

}  // namespace morvix::model
