// The JSON forms of features, feature types, bounding boxes and the node
// dictionary at the C interface. Kept apart from the export files, which
// stay free of the JSON library.
#ifndef MORVIX_CAPI_FEATURE_JSON_H_
#define MORVIX_CAPI_FEATURE_JSON_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/bounding_box.h"
#include "model/content_node.h"
#include "model/feature.h"

namespace morvix::capi {

// The node's feature type:name after adding the value JSON (NULL: none) to
// it, as the addition stored it, as {"featureType", "name", "value"}.
// "invalid JSON value: ...", the model's errors unwrapped ("failed to
// retrieve added feature: ..." among them), "feature not found after
// adding".
Result<std::string> AddNodeFeatureFromJson(model::ContentNode& node,
                                           std::string_view type,
                                           std::string_view name,
                                           const char* value_json, bool single,
                                           bool as_given);
Status SetNodeFeatureFromJson(model::ContentNode& node, std::string_view type,
                              std::string_view name, const char* value_json);
// The node's feature type:name as {"featureType", "name", "value"}; nothing
// when it has none or its features cannot be read, but for a node that is
// gone (model::ErrNodeGone).
Result<std::optional<std::string>> NodeFeatureJson(
    const model::ContentNode& node, std::string_view type,
    std::string_view name);
// The values of the node's feature type:name as a JSON list, "null" when
// there are none; nothing when it has no such feature.
Result<std::optional<std::string>> NodeFeatureValueJson(
    const model::ContentNode& node, std::string_view type,
    std::string_view name);

// A JSON array of {"featureType", "name", "value"}.
Result<std::string> FeatureDictsJson(
    const std::vector<model::Feature>& features);
// A JSON array of {"data", "id", "value"}: the stored data text, the id and
// the key of each stored feature.
Result<std::string> StoredFeaturesJson(
    const std::vector<model::Feature>& features);
// A JSON array of {"count", "id", "name"}.
Result<std::string> FeatureTypeCountsJson(
    const std::vector<model::FeatureTypeWithCount>& types);

// The box of SetNodeBBox: an object with the numbers "x", "y", "width" and
// "height" (keys in any case, a missing one 0), as x1, y1, x2, y2. "bounding
// box JSON is empty", "invalid bounding box JSON: ...".
Result<model::BoxCoordinates> ParseBoxJson(const char* json);
// {"height", "width", "x", "y"}.
Result<std::string> BoxJson(const model::RectangularBoundingBox& box);

// The node dictionary of the node and its subtree, keys sorted.
Result<std::string> NodeDictJson(const model::ContentNode& node);

}  // namespace morvix::capi

#endif  // MORVIX_CAPI_FEATURE_JSON_H_
