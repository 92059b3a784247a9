// The JSON form of a whole document: its metadata, its content tree with
// every node's features (tags and box included) and its in-memory review
// lists, as one two-space indented object with keys in byte order. The tree
// is read with the whole-document queries of the export cache and written
// as it is walked, without recursion; when the cache cannot be built, node
// by node through the repositories.
#include <nlohmann/json.hpp>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "logging/logger.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/export_cache.h"
#include "model/metadata.h"
#include "model/node_annotations.h"
#include "model/node_repositories.h"

namespace morvix::model {
namespace {

Error NodeMetTwice(int64_t id) {
  return ErrContentTreeCycle.DeriveKeepingIdentity(
      Errorf("node {} is its own descendant", id));
}

// A node's children, in order; `list` may point into `owned`.
struct ExportChildren {
  NodeRecords owned;
  std::vector<const NodeRecord*> list;
};

// Where the walk gets what a node object holds beyond the node's own
// fields. Each node is handed out once: a node met again fails.
class ExportSource {
 public:
  virtual ~ExportSource() = default;
  virtual Result<std::vector<Feature>> Features(const NodeRecord& node) = 0;
  virtual Result<ExportChildren> Children(const NodeRecord& node) = 0;
};

class CacheSource : public ExportSource {
 public:
  CacheSource(const ExportCache& cache, const NodeRecord& root)
      : cache_(cache), handed_out_(cache.nodes.size(), false) {
    if (auto at = Position(root)) handed_out_[*at] = true;
  }

  Result<std::vector<Feature>> Features(const NodeRecord& node) override {
    std::optional<uint32_t> at = Position(node);
    if (!at.has_value()) return std::vector<Feature>();
    return cache_.FeaturesOf(*at);
  }

  Result<ExportChildren> Children(const NodeRecord& node) override {
    ExportChildren out;
    std::optional<uint32_t> at = Position(node);
    if (!at.has_value()) return out;
    const std::vector<uint32_t>& children = cache_.children[*at];
    out.list.reserve(children.size());
    for (uint32_t child : children) {
      if (handed_out_[child]) {
        return Fail(NodeMetTwice(cache_.nodes[child].Row.ID));
      }
      handed_out_[child] = true;
      out.list.push_back(&cache_.nodes[child]);
    }
    return out;
  }

 private:
  // Nodes handed out point into the cache; only the root is looked up.
  std::optional<uint32_t> Position(const NodeRecord& node) const {
    const NodeRecords& nodes = cache_.nodes;
    if (!nodes.empty() && &node >= nodes.data() &&
        &node < nodes.data() + nodes.size()) {
      return static_cast<uint32_t>(&node - nodes.data());
    }
    return cache_.Find(node.Row.ID);
  }

  const ExportCache& cache_;
  std::vector<bool> handed_out_;
};

// Node by node through the repositories; a repository that is missing
// counts as giving nothing.
class RepositorySource : public ExportSource {
 public:
  RepositorySource(RepositoryManager& repos, const NodeRecord& root)
      : repos_(repos) {
    if (root.Row.ID != 0) handed_out_.insert(root.Row.ID);
  }

  Result<std::vector<Feature>> Features(const NodeRecord& node) override {
    if (node.Row.ID == 0) return std::vector<Feature>();
    Result<std::vector<Feature>> features =
        ReadNodeFeatures(repos_, node.Row.ID);
    if (!features.has_value()) {
      if (Is(features.error(), ErrRepositoryNotInitialized)) {
        return std::vector<Feature>();
      }
      return Fail(Wrap("failed to fetch features", features.error()));
    }
    return features;
  }

  Result<ExportChildren> Children(const NodeRecord& node) override {
    ExportChildren out;
    Result<NodeRecords> children = repos_.Navigation().GetChildren(node.Row.ID);
    if (!children.has_value()) {
      if (Is(children.error(), ErrRepositoryNotInitialized)) return out;
      return Fail(Wrap("failed to fetch children", children.error()));
    }
    out.owned = std::move(*children);
    out.list.reserve(out.owned.size());
    for (const NodeRecord& child : out.owned) {
      if (!handed_out_.insert(child.Row.ID).second) {
        return Fail(NodeMetTwice(child.Row.ID));
      }
      out.list.push_back(&child);
    }
    return out;
  }

 private:
  RepositoryManager& repos_;
  std::unordered_set<int64_t> handed_out_;
};

// Numbers read back from stored feature data are written as doubles.
void NumbersToDoubles(nlohmann::json& value) {
  std::vector<nlohmann::json*> stack{&value};
  while (!stack.empty()) {
    nlohmann::json* current = stack.back();
    stack.pop_back();
    if (current->is_number_unsigned()) {
      *current = static_cast<double>(current->get<uint64_t>());
    } else if (current->is_number_integer()) {
      *current = static_cast<double>(current->get<int64_t>());
    } else if (current->is_structured()) {
      for (nlohmann::json& child : *current) stack.push_back(&child);
    }
  }
}

// {"featureType", "name", "value"}: the data decoded as JSON, the data text
// itself when it is not JSON, the feature key when there is no data.
void WriteFeature(JsonWriter& w, const Feature& feature) {
  w.BeginObject();
  w.Key("featureType").String(feature.GetType());
  w.Key("name").String(feature.GetName());
  w.Key("value");
  if (feature.Data.empty()) {
    w.String(feature.Value);
  } else if (Result<nlohmann::json> value = ParseJson(feature.Data)) {
    NumbersToDoubles(*value);
    w.Value(*value);
  } else {
    w.String(feature.Data);
  }
  w.EndObject();
}

// The keys of a node object that follow "children", in byte order.
Status WriteNodeFields(JsonWriter& w, const NodeRecord& node,
                       ExportSource& source) {
  if (node.Row.ConfidenceScore.has_value()) {
    w.Key("confidence").Double(*node.Row.ConfidenceScore);
  }
  w.Key("content").String(node.Content);
  std::vector<Feature> features = MORVIX_TRY(source.Features(node));
  if (!features.empty()) {
    w.Key("features").BeginArray();
    for (const Feature& feature : features) WriteFeature(w, feature);
    w.EndArray();
  }
  w.Key("id").Uint(static_cast<uint64_t>(node.Row.ID));
  if (node.Row.Idx.has_value()) w.Key("index").Int(*node.Row.Idx);
  w.Key("type").String(node.Type);
  if (node.Row.Virtual.value_or(0) != 0) w.Key("virtual").Bool(true);
  return {};
}

// Writes the node object of `root` and its subtree, depth first.
Status WriteNodeTree(JsonWriter& w, const NodeRecord& root,
                     ExportSource& source) {
  struct Frame {
    const NodeRecord* node;
    ExportChildren children;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  // Opens the node's object; a leaf is written whole.
  auto enter = [&](const NodeRecord& node) -> Status {
    ExportChildren children = MORVIX_TRY(source.Children(node));
    w.BeginObject();
    if (children.list.empty()) {
      MORVIX_TRY(WriteNodeFields(w, node, source));
      w.EndObject();
      return {};
    }
    w.Key("children").BeginArray();
    stack.push_back({&node, std::move(children)});
    return {};
  };
  MORVIX_TRY(enter(root));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.list.size()) {
      MORVIX_TRY(enter(*top.children.list[top.next++]));
      continue;
    }
    w.EndArray();
    MORVIX_TRY(WriteNodeFields(w, *top.node, source));
    w.EndObject();
    stack.pop_back();
  }
  return {};
}

void WriteMetadataValue(JsonWriter& w, const MetadataValue& value) {
  if (!value.IsSource()) {
    w.Value(value.json());
    return;
  }
  w.BeginObject();
  for (const auto& [key, field] : value.source()->JsonFields()) {
    w.Key(key).Value(field);
  }
  w.EndObject();
}

}  // namespace

Status Document::WriteContentTreeLocked(JsonWriter& w) {
  const NodeRecord root = content_node_->record_;
  Result<ExportCache> cache = BuildExportCache(*repos_);
  if (cache.has_value()) {
    CacheSource source(*cache, root);
    return WriteNodeTree(w, root, source);
  }
  logging::Warn(
      "Failed to build export cache, falling back to per-node queries", "error",
      cache.error());
  RepositorySource source(*repos_, root);
  return WriteNodeTree(w, root, source);
}

Status Document::WriteJsonLocked(JsonWriter& w) {
  const MetadataMap& data = PreparedMetadataLocked();
  auto copy_key = [&](std::string_view key) {
    if (auto it = data.find(key); it != data.end()) {
      w.Key(key);
      WriteMetadataValue(w, it->second);
    }
  };
  w.BeginObject();
  if (content_node_ != nullptr) {
    w.Key("content_node");
    MORVIX_TRY(WriteContentTreeLocked(w));
  }
  copy_key("labels");
  if (auto it = data.find(kUserMetadataKey);
      it != data.end() && it->second.IsObject() && !it->second.json().empty()) {
    w.Key(kUserMetadataKey).Value(it->second.json());
  }
  copy_key("mixins");
  if (ref_.has_value() && !ref_->empty()) w.Key("ref").String(*ref_);
  copy_key("source");
  copy_key("statusId");
  copy_key("uuid");
  copy_key("version");
  w.EndObject();
  return {};
}

Result<std::string> Document::ToJson() {
  auto guard = lock_->Write();
  if (IsClosed()) return Fail(ErrDocumentClosed);
  JsonWriter w(/*indent=*/true);
  MORVIX_TRY(WriteJsonLocked(w));
  return WrapError(std::move(w).Finish(), "failed to marshal to JSON");
}

Result<JsonValue> Document::ToMap() {
  std::string text = MORVIX_TRY(ToJson());
  return ParseJson(text);
}

}  // namespace morvix::model
