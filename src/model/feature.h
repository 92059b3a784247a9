// A feature: a typed, named list of JSON values attached to content nodes.
#ifndef MORVIX_MODEL_FEATURE_H_
#define MORVIX_MODEL_FEATURE_H_

#include <cstdint>
#include <string>

namespace morvix::model {

struct Feature {
  // 0 for a feature that is not stored.
  uint64_t ID = 0;
  // The feature key: type, ":" and name.
  std::string Value;
  // JSON text of the values (as a rule a list); empty means none.
  std::string Data;
};

// A row of the feature-type table; its name is a whole feature key.
struct FeatureType {
  uint64_t ID = 0;
  std::string Name;
};

struct FeatureTypeWithCount {
  uint64_t ID = 0;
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
