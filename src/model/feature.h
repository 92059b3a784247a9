// A feature: a typed, named list of JSON values attached to content nodes.
// Stored features are rows of the feature table; a node's tags are shown as
// one feature "tag:<name>" per tag name and its bounding box as the feature
// "spatial:bbox", neither of them stored.
#ifndef MORVIX_MODEL_FEATURE_H_
#define MORVIX_MODEL_FEATURE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/tag.h"
#include "model/values.h"

namespace morvix::model {

struct Feature {
  // 0 for a feature that is not stored (the tag and box features).
  int64_t ID = 0;
  // The feature key: type, ":" and name.
  std::string Value;
  // JSON text of the values, as a rule a list; empty means none.
  std::string Data;

  // The key split at its first ":": the type is the text before it (the
  // whole key without one), the name the text after it ("" without one).
  std::string GetType() const;
  std::string GetName() const;
  // The values as a list: a stored list with elements as it is, any other
  // JSON value as a one-element list; null (no value) for empty data, an
  // empty list or JSON null. "failed to parse feature data: <cause>" for
  // data that is not JSON.
  Result<JsonValue> GetValue() const;
  // {"featureType": type, "name": name, "value": the values as a list},
  // empty or unreadable data giving [].
  JsonValue ToDict() const;
};

// type + ":" + name.
std::string FeatureKey(std::string_view type, std::string_view name);

// One feature "tag:<name>" per tag name, in the order of each name's first
// tag, holding the list of that name's tag data maps (TagDataMap) in order.
std::vector<Feature> ConsolidateTagsToFeatures(const TagList& tags);

// A feature-type row (its name is a whole feature key) with the number of
// its feature rows, linked to nodes or not.
struct FeatureTypeWithCount {
  int64_t ID = 0;
  std::string Name;
  int64_t Count = 0;
};

// One feature-to-node link.
struct FeatureWithNodeLink {
  model::Feature Feature;
  int64_t ContentNodeID = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_FEATURE_H_
