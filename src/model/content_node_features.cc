// The feature operations of ContentNode: stored features in their encoded
// form (key "type:name", a JSON list of values), with the node's tags shown
// as "tag:<name>" features and its box as "spatial:bbox".
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "model/bounding_box.h"
#include "model/content_node.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/feature_repository.h"
#include "model/node_annotations.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"

namespace morvix::model {
namespace {

using nlohmann::json;

constexpr char kFeaturePersistence[] =
    "feature persistence requires full repository manager (use "
    "SetRepositoryManager)";

bool IsBox(std::string_view type, std::string_view name) {
  return type == "spatial" && name == "bbox";
}

std::optional<std::string> NonEmptyText(const json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || !it->is_string() ||
      it->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

// The options a tag data map gives back when it is added as a tag: only
// "uuid", "value", "confidence" and "groupUuid".
TagOptions OptionsFromDataMap(const json& map) {
  TagOptions options;
  options.Uuid = NonEmptyText(map, "uuid");
  if (auto it = map.find("value"); it != map.end() && it->is_string()) {
    options.Value = it->get<std::string>();
  }
  if (auto it = map.find("confidence");
      it != map.end() && it->is_number_float()) {
    options.Confidence = it->get<double>();
  }
  options.GroupUuid = NonEmptyText(map, "groupUuid");
  return options;
}

// Stored data read back as a list: none and JSON null give an empty list,
// any other single value a list of one.
Result<json> StoredList(const std::string& data) {
  if (data.empty()) return json::array();
  json decoded = MORVIX_TRY(ParseJson(data));
  if (decoded.is_null()) return json::array();
  if (decoded.is_array()) return decoded;
  return json::array({std::move(decoded)});
}

// The steps of an append and of a removal on the stored feature `key` of
// the node's row `id`, reading the node's feature of that key as the file
// holds it: each runs in one write transaction of the file
// (NodeWriter::InWriteSteps), so that no other connection writes it between
// the read and the write. A new key stores [value] when `wrap`, else the
// value as given. The append answers the feature as it stored it.
Result<Feature> AppendFeature(FeatureRepository& repo, int64_t id,
                              const std::string& key, const json& value,
                              bool wrap) {
  std::optional<Feature> existing = MORVIX_TRY_WRAP(
      repo.FindStoredByKey(id, key), "failed to fetch existing features");
  if (existing.has_value()) {
    // The key exists: the value joins its list, whatever the flags say.
    json list = MORVIX_TRY_WRAP(StoredList(existing->Data),
                                "failed to unmarshal existing feature value");
    list.push_back(value);
    existing->Data = MORVIX_TRY_WRAP(ToJson(list),
                                     "failed to marshal updated feature value");
    MORVIX_TRY_WRAP(repo.Update(*existing), "failed to update feature");
    return std::move(*existing);
  }
  Feature feature{.Value = key};
  feature.Data =
      MORVIX_TRY_WRAP(ToJson(wrap ? json::array({value}) : json(value)),
                      "failed to marshal feature value");
  MORVIX_TRY_WRAP(repo.Create(feature), "failed to create feature");
  MORVIX_TRY_WRAP(repo.AddToNode(feature.ID, id),
                  "failed to add feature to node");
  return feature;
}

Status UnlinkFeature(FeatureRepository& repo, int64_t id,
                     const std::string& key) {
  std::optional<Feature> feature = MORVIX_TRY_WRAP(
      repo.FindStoredByKey(id, key), "failed to fetch features");
  if (!feature.has_value()) return {};
  return WrapError(repo.RemoveFromNode(feature->ID, id),
                   "failed to remove feature from node");
}

}  // namespace

Status ContentNode::AddTagFeatureLocked(std::string_view name,
                                        const JsonValue& value) {
  if (value.is_null()) return TagLocked(name, {});
  if (!value.is_array()) {
    return TagLocked(name, {.Value = TagValueText(value)});
  }
  for (const json& element : value) {
    if (!element.is_object()) continue;
    MORVIX_TRY(TagLocked(name, OptionsFromDataMap(element)));
  }
  return {};
}

Result<std::optional<Feature>> ContentNode::TagFeatureAddedLocked(
    std::string_view name, const JsonValue& value) {
  // A node that gets a tag is stored before the write begins, after the
  // refusals of the tagging.
  const bool tags_any =
      !value.is_array() ||
      std::any_of(value.begin(), value.end(),
                  [](const json& element) { return element.is_object(); });
  if (tags_any) MORVIX_TRY(TagRowLocked(name));
  const int64_t id = ReadRowLocked().value_or(0);
  if (id == 0) return std::optional<Feature>();
  std::optional<Feature> added;
  // The tags are stored, and the node's tags of that name read back, in one
  // write transaction of the file; tags stored before a failure stay.
  MORVIX_TRY(InWriteStepsLocked([&]() -> Status {
    MORVIX_TRY(AddTagFeatureLocked(name, value));
    TagList tags = MORVIX_TRY_WRAP(
        links().repos->Tags().FindStoredByName(id, name),
        "failed to retrieve added feature: failed to fetch tags");
    if (!tags.empty()) added = std::move(ConsolidateTagsToFeatures(tags)[0]);
    return {};
  }));
  return added;
}

Status ContentNode::RunInWriteStepsLocked(const std::function<Status()>& step) {
  return links().repos->NodeWrites().InWriteSteps(step);
}

Result<int64_t> ContentNode::FeatureNodeLocked(std::string_view type,
                                               std::string_view name) {
  MORVIX_TRY(NeedsRepositoriesLocked());
  if (type.empty()) {
    return Fail(NewValidationError("feature type cannot be empty"));
  }
  if (name.empty()) {
    return Fail(NewValidationError("feature name cannot be empty"));
  }
  // Refused before the node is stored: a refused write stores nothing.
  if (!HasManagerLocked()) {
    return Fail(NewValidationError(kFeaturePersistence));
  }
  return StoreIfNewLocked("failed to save node before setting feature");
}

Result<std::optional<Feature>> ContentNode::AddFeatureLocked(
    std::string_view type, std::string_view name, const JsonValue& value,
    bool single, bool store_as_given) {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(WriteRowLocked());
  if (type == "tag") return TagFeatureAddedLocked(name, value);
  if (IsBox(type, name)) {
    const BoxCoordinates box = MORVIX_TRY(ParseBboxCoordinates(value));
    MORVIX_TRY(SetBoundingBoxLocked(box));
    return std::optional<Feature>(BoundingBoxFeature(
        {.X1 = box[0], .Y1 = box[1], .X2 = box[2], .Y2 = box[3]}));
  }
  const int64_t id = MORVIX_TRY(FeatureNodeLocked(type, name));
  const std::string key = FeatureKey(type, name);
  std::optional<Feature> stored;
  MORVIX_TRY(InWriteStepsLocked([&]() -> Status {
    stored = MORVIX_TRY(AppendFeature(links().repos->Features(), id, key, value,
                                      single && !store_as_given));
    return {};
  }));
  return stored;
}

Status ContentNode::AddNewFeaturesLocked(std::vector<NewFeature>& features) {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(WriteRowLocked());
  struct Gathered {
    std::string key;
    json data;
  };
  std::vector<Gathered> gathered;
  std::unordered_map<std::string, size_t> by_key;
  for (NewFeature& feature : features) {
    if (feature.type == "tag") {
      MORVIX_TRY(AddTagFeatureLocked(feature.name, *feature.value));
      continue;
    }
    if (IsBox(feature.type, feature.name)) {
      BoxCoordinates box = MORVIX_TRY(ParseBboxCoordinates(*feature.value));
      MORVIX_TRY(SetBoundingBoxLocked(box));
      continue;
    }
    MORVIX_TRY(NeedsRepositoriesLocked());
    if (feature.type.empty()) {
      return Fail(NewValidationError("feature type cannot be empty"));
    }
    if (feature.name.empty()) {
      return Fail(NewValidationError("feature name cannot be empty"));
    }
    std::string key = FeatureKey(feature.type, feature.name);
    auto [at, fresh] = by_key.try_emplace(key, gathered.size());
    if (fresh) {
      gathered.push_back(
          {std::move(key), feature.single
                               ? json::array({std::move(*feature.value)})
                               : std::move(*feature.value)});
      continue;
    }
    // The key exists: the value joins its list, whatever the flags say (a
    // stored null reads back as an empty list, a single value as a list of
    // one).
    json& data = gathered[at->second].data;
    if (data.is_null()) {
      data = json::array();
    } else if (!data.is_array()) {
      data = json::array({std::move(data)});
    }
    data.push_back(std::move(*feature.value));
  }
  if (gathered.empty()) return {};
  if (!HasManagerLocked()) {
    return Fail(NewValidationError(kFeaturePersistence));
  }
  const int64_t id = MORVIX_TRY(
      StoreIfNewLocked("failed to save node before setting feature"));
  FeatureRepository& repo = links().repos->Features();
  for (Gathered& entry : gathered) {
    Feature feature{.Value = std::move(entry.key)};
    feature.Data =
        MORVIX_TRY_WRAP(ToJson(entry.data), "failed to marshal feature value");
    MORVIX_TRY_WRAP(repo.Create(feature), "failed to create feature");
    MORVIX_TRY_WRAP(repo.AddToNode(feature.ID, id),
                    "failed to add feature to node");
  }
  return {};
}

Result<std::optional<Feature>> ContentNode::AddFeature(std::string_view type,
                                                       std::string_view name,
                                                       const JsonValue& value,
                                                       bool single,
                                                       bool store_as_given) {
  auto guard = MORVIX_TRY(WriteLock());
  return AddFeatureLocked(type, name, value, single, store_as_given);
}

Status ContentNode::SetFeature(std::string_view type, std::string_view name,
                               const JsonValue& value) {
  auto guard = MORVIX_TRY(WriteLock());
  MORVIX_TRY(WriteRowLocked());
  if (type == "tag") return TagLocked(name, {.Value = TagValueText(value)});
  if (IsBox(type, name)) {
    BoxCoordinates box = MORVIX_TRY(ParseBboxCoordinates(value));
    return SetBoundingBoxLocked(box);
  }
  MORVIX_TRY(CheckDocumentOpenLocked());
  const int64_t id = MORVIX_TRY(FeatureNodeLocked(type, name));
  const std::string key = FeatureKey(type, name);
  FeatureRepository& repo = links().repos->Features();
  return InWriteStepsLocked([&]() -> Status {
    MORVIX_TRY_WRAP(UnlinkFeature(repo, id, key),
                    "failed to remove existing feature");
    MORVIX_TRY(AppendFeature(repo, id, key, value, /*wrap=*/true));
    return {};
  });
}

Result<std::vector<Feature>> ContentNode::GetFeaturesLocked() const {
  MORVIX_TRY(CheckDocumentOpenLocked());
  MORVIX_TRY(NeedsManagerLocked());
  const std::optional<int64_t> id = ReadRowLocked();
  if (id.value_or(0) == 0) return std::vector<Feature>();
  return ReadNodeFeatures(*links().repos, *id);
}

Result<std::vector<Feature>> ContentNode::GetFeatures() const {
  auto guard = MORVIX_TRY(ReadLock());
  return GetFeaturesLocked();
}

Result<std::optional<Feature>> ContentNode::GetFeatureLocked(
    std::string_view type, std::string_view name) const {
  std::vector<Feature> features = MORVIX_TRY(GetFeaturesLocked());
  const std::string key = FeatureKey(type, name);
  for (Feature& feature : features) {
    if (feature.Value == key) return std::optional<Feature>(std::move(feature));
  }
  return std::optional<Feature>();
}

Result<std::optional<Feature>> ContentNode::GetFeature(
    std::string_view type, std::string_view name) const {
  auto guard = MORVIX_TRY(ReadLock());
  return GetFeatureLocked(type, name);
}

Result<std::optional<JsonValue>> ContentNode::GetFeatureValue(
    std::string_view type, std::string_view name) const {
  auto guard = MORVIX_TRY(ReadLock());
  std::optional<Feature> feature = MORVIX_TRY(GetFeatureLocked(type, name));
  if (!feature.has_value()) return std::optional<JsonValue>();
  return std::optional<JsonValue>(MORVIX_TRY(feature->GetValue()));
}

Status ContentNode::RemoveFeatureLocked(std::string_view type,
                                        std::string_view name) {
  MORVIX_TRY(CheckDocumentOpenLocked());
  const int64_t id = MORVIX_TRY(WriteRowLocked());
  if (type == "tag") return RemoveTagLocked(name);
  if (IsBox(type, name)) return ClearBoundingBoxLocked();
  if (!HasManagerLocked() || id == 0) return {};
  const std::string key = FeatureKey(type, name);
  return InWriteStepsLocked(
      [&] { return UnlinkFeature(links().repos->Features(), id, key); });
}

Status ContentNode::RemoveFeature(std::string_view type,
                                  std::string_view name) {
  auto guard = MORVIX_TRY(WriteLock());
  return RemoveFeatureLocked(type, name);
}

Result<std::vector<Feature>> ContentNode::GetFeaturesOfType(
    std::string_view type) const {
  auto guard = MORVIX_TRY(ReadLock());
  std::vector<Feature> features = MORVIX_TRY(GetFeaturesLocked());
  std::erase_if(features,
                [type](const Feature& f) { return f.GetType() != type; });
  return features;
}

Status ContentNode::RemoveAllFeatures() {
  return WithManager(kWrite, [&](RepositoryManager& repos) -> Status {
    const int64_t id = MORVIX_TRY(WriteRowLocked());
    if (id == 0) return {};
    return repos.Features().RemoveAllFromNode(id);
  });
}

}  // namespace morvix::model
