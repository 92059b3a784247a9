// The dictionary form of a node and its subtree, built without recursion so
// that neither a deep tree nor a crafted loop of parent links can exhaust the
// stack.
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>

#include "common/json_reader.h"
#include "model/content_node.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_annotations.h"
#include "model/node_repositories.h"

namespace morvix::model {
namespace {

using nlohmann::json;

json FeatureEntry(const Feature& feature) {
  json value;
  if (feature.Data.empty()) {
    value = feature.Value;
  } else {
    Result<json> decoded = ParseJson(feature.Data);
    value = decoded.has_value() ? std::move(*decoded) : json(feature.Data);
  }
  return json{{"featureType", feature.GetType()},
              {"name", feature.GetName()},
              {"value", std::move(value)}};
}

json OwnFields(const NodeRecord& node) {
  json out = json::object();
  out["node_type"] = node.Type;
  out["content"] = node.Content;
  if (node.Row.Idx.has_value()) out["index"] = *node.Row.Idx;
  if (node.Row.Virtual.value_or(0) != 0) out["virtual"] = true;
  if (node.Row.ConfidenceScore.has_value()) {
    out["confidence"] = *node.Row.ConfidenceScore;
  }
  if (node.Row.ID != 0) {
    out["uuid"] = std::to_string(static_cast<uint64_t>(node.Row.ID));
  }
  return out;
}

}  // namespace

Result<JsonValue> ContentNode::ToDict() const {
  auto guard = MORVIX_TRY(ReadLock());
  MORVIX_TRY(CheckDocumentOpenLocked());
  struct Frame {
    NodeRecord node;
    json* out;
  };
  // A node that no longer exists has nothing stored under it.
  const std::optional<int64_t> root_row = ReadRowLocked();
  json root;
  std::vector<Frame> stack;
  stack.push_back({record_, &root});
  std::unordered_set<int64_t> seen;
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    const int64_t id = frame.node.Row.ID;
    if (id != 0 && !seen.insert(id).second) {
      return Fail(ErrContentTreeCycle.DeriveKeepingIdentity(
          Errorf("node {} is its own descendant", id)));
    }
    json& out = *frame.out;
    out = OwnFields(frame.node);
    if (links().repos == nullptr || (!root_row && frame.out == &root)) {
      continue;
    }
    if (id != 0 && HasManagerLocked()) {
      std::vector<Feature> features = MORVIX_TRY_WRAP(
          ReadNodeFeatures(*links().repos, id), "failed to fetch features");
      if (!features.empty()) {
        json& list = out["features"] = json::array();
        for (const Feature& feature : features) {
          list.push_back(FeatureEntry(feature));
        }
      }
    }
    NodeRecords children =
        MORVIX_TRY_WRAP(links().repos->Navigation().GetChildren(id),
                        "failed to fetch children");
    if (children.empty()) continue;
    // The list is sized once, so the places its frames point at stay put.
    json& list = out["children"] = json(json::array_t(children.size()));
    for (size_t i = children.size(); i-- > 0;) {
      stack.push_back({std::move(children[i]), &list[i]});
    }
  }
  return root;
}

}  // namespace morvix::model
