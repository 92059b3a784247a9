// The JSON form of a whole document: its metadata, its content tree with
// every node's features (tags and box included) and its in-memory review
// lists, as one two-space indented object with keys in byte order. The tree
// is read with the whole-document queries of the export cache and written
// as it is walked, without recursion; when the cache cannot be built, node
// by node through the repositories.
#include <algorithm>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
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
#include "model/review_lists.h"

namespace morvix::model {
namespace {

Error NodeMetTwice(int64_t id) {
  return ErrContentTreeCycle.DeriveKeepingIdentity(
      Errorf("node {} is its own descendant", id));
}

// The own fields of a node object.
struct ExportNodeView {
  int64_t id = 0;
  std::string_view type;
  std::string_view content;
  std::optional<int64_t> index;
  std::optional<double> confidence;
  bool is_virtual = false;
};

ExportNodeView ViewOf(const NodeRecord& record) {
  return {.id = record.Row.ID,
          .type = record.Type,
          .content = record.Content,
          .index = record.Row.Idx,
          .confidence = record.Row.ConfidenceScore,
          .is_virtual = record.Row.Virtual.value_or(0) != 0};
}

// Where the walk gets the nodes, named by handles; handle 0 is the root as
// the document holds it. Each node is handed out once: a node met again
// fails.
class ExportSource {
 public:
  using Handle = size_t;
  virtual ~ExportSource() = default;
  virtual ExportNodeView View(Handle node) const = 0;
  virtual Result<std::vector<Feature>> Features(Handle node) = 0;
  virtual Result<std::vector<Handle>> Children(Handle node) = 0;
};

// From the export cache: handle p + 1 is the cache's node at position p.
class CacheSource : public ExportSource {
 public:
  CacheSource(const ExportCache& cache, const NodeRecord& root)
      : cache_(cache),
        root_(root),
        root_at_(cache.Find(root.Row.ID)),
        handed_out_(cache.size(), false) {
    if (root_at_.has_value()) handed_out_[*root_at_] = true;
  }

  ExportNodeView View(Handle node) const override {
    if (node == 0) return ViewOf(root_);
    const ExportCache::Node& n = cache_.node(static_cast<uint32_t>(node - 1));
    return {.id = n.id,
            .type = cache_.TypeOf(n),
            .content = cache_.ContentOf(n),
            .index = n.Index(),
            .confidence = n.Confidence(),
            .is_virtual = n.Has(ExportCache::Node::kVirtual)};
  }

  Result<std::vector<Feature>> Features(Handle node) override {
    std::optional<uint32_t> at = Position(node);
    if (!at.has_value()) return std::vector<Feature>();
    return cache_.FeaturesOf(*at);
  }

  Result<std::vector<Handle>> Children(Handle node) override {
    std::vector<Handle> out;
    std::optional<uint32_t> at = Position(node);
    if (!at.has_value()) return out;
    std::span<const uint32_t> children = cache_.ChildrenOf(*at);
    out.reserve(children.size());
    for (uint32_t child : children) {
      if (handed_out_[child]) return Fail(NodeMetTwice(cache_.node(child).id));
      handed_out_[child] = true;
      out.push_back(Handle{child} + 1);
    }
    return out;
  }

 private:
  std::optional<uint32_t> Position(Handle node) const {
    if (node == 0) return root_at_;
    return static_cast<uint32_t>(node - 1);
  }

  const ExportCache& cache_;
  const NodeRecord& root_;
  const std::optional<uint32_t> root_at_;
  std::vector<bool> handed_out_;
};

// Node by node through the repositories; a repository that is missing
// counts as giving nothing. Handle h is the h-th record read.
class RepositorySource : public ExportSource {
 public:
  RepositorySource(RepositoryManager& repos, const NodeRecord& root)
      : repos_(repos) {
    records_.push_back(root);
    if (root.Row.ID != 0) handed_out_.insert(root.Row.ID);
  }

  ExportNodeView View(Handle node) const override {
    return ViewOf(records_[node]);
  }

  Result<std::vector<Feature>> Features(Handle node) override {
    const int64_t id = records_[node].Row.ID;
    if (id == 0) return std::vector<Feature>();
    Result<std::vector<Feature>> features = ReadNodeFeatures(repos_, id);
    if (!features.has_value()) {
      if (Is(features.error(), ErrRepositoryNotInitialized)) {
        return std::vector<Feature>();
      }
      return Fail(Wrap("failed to fetch features", features.error()));
    }
    return features;
  }

  Result<std::vector<Handle>> Children(Handle node) override {
    std::vector<Handle> out;
    Result<NodeRecords> children =
        repos_.Navigation().GetChildren(records_[node].Row.ID);
    if (!children.has_value()) {
      if (Is(children.error(), ErrRepositoryNotInitialized)) return out;
      return Fail(Wrap("failed to fetch children", children.error()));
    }
    out.reserve(children->size());
    for (NodeRecord& child : *children) {
      if (!handed_out_.insert(child.Row.ID).second) {
        return Fail(NodeMetTwice(child.Row.ID));
      }
      out.push_back(records_.size());
      records_.push_back(std::move(child));
    }
    return out;
  }

 private:
  RepositoryManager& repos_;
  std::deque<NodeRecord> records_;
  std::unordered_set<int64_t> handed_out_;
};

// {"featureType", "name", "value"}: the data decoded as JSON, the data text
// itself when it is not JSON, the feature key when there is no data.
template <typename Writer>
void WriteFeature(Writer& w, const Feature& feature) {
  w.BeginObject();
  w.Key("featureType").String(feature.GetType());
  w.Key("name").String(feature.GetName());
  w.Key("value");
  if (feature.Data.empty()) {
    w.String(feature.Value);
  } else if (Result<nlohmann::json> value = ParseJson(feature.Data)) {
    JsonNumbersToDoubles(*value);
    w.Value(*value);
  } else {
    w.String(feature.Data);
  }
  w.EndObject();
}

// The keys of a node object that follow "children", in byte order.
template <typename Writer>
Status WriteNodeFields(Writer& w, ExportSource& source,
                       ExportSource::Handle handle) {
  const ExportNodeView node = source.View(handle);
  if (node.confidence.has_value()) w.Key("confidence").Double(*node.confidence);
  w.Key("content").String(node.content);
  std::vector<Feature> features = MORVIX_TRY(source.Features(handle));
  if (!features.empty()) {
    w.Key("features");
    WriteJsonArray(w, features, WriteFeature<Writer>);
  }
  w.Key("id").Uint(static_cast<uint64_t>(node.id));
  if (node.index.has_value()) w.Key("index").Int(*node.index);
  w.Key("type").String(node.type);
  if (node.is_virtual) w.Key("virtual").Bool(true);
  return {};
}

// Writes the node object of the root and its subtree, depth first.
template <typename Writer>
Status WriteNodeTree(Writer& w, ExportSource& source) {
  struct Frame {
    ExportSource::Handle node;
    std::vector<ExportSource::Handle> children;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  // Opens the node's object; a leaf is written whole.
  auto enter = [&](ExportSource::Handle node) -> Status {
    std::vector<ExportSource::Handle> children =
        MORVIX_TRY(source.Children(node));
    w.BeginObject();
    if (children.empty()) {
      MORVIX_TRY(WriteNodeFields(w, source, node));
      w.EndObject();
      return {};
    }
    w.Key("children").BeginArray();
    stack.push_back({node, std::move(children)});
    return {};
  };
  MORVIX_TRY(enter(0));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.children.size()) {
      MORVIX_TRY(enter(top.children[top.next++]));
      continue;
    }
    w.EndArray();
    MORVIX_TRY(WriteNodeFields(w, source, top.node));
    w.EndObject();
    stack.pop_back();
  }
  return {};
}

template <typename Writer>
void WriteMetadataValue(Writer& w, const MetadataValue& value) {
  if (!value.IsSource()) {
    w.Value(value.json());
    return;
  }
  w.BeginObject();
  WriteJsonFields(w, *value.source(), kSourceMetadataKeys);
  w.EndObject();
}

// {"details", "groupUuid", "message", "nodeUuid", "severity", "tag",
// "type"}, the optional ones when set.
template <typename Writer>
void WriteExportedException(Writer& w, const ContentException& e) {
  w.BeginObject();
  if (!e.ExceptionDetails.empty()) w.Key("details").String(e.ExceptionDetails);
  if (e.GroupUuid.has_value()) w.Key("groupUuid").String(*e.GroupUuid);
  w.Key("message").String(e.Message);
  w.Key("nodeUuid").String(e.NodeUuid);
  w.Key("severity").String(e.Severity);
  if (e.Tag.has_value()) w.Key("tag").String(*e.Tag);
  w.Key("type").String(e.ExceptionType);
  w.EndObject();
}

template <typename Writer>
void WriteExportedValidation(Writer& w, const DocumentTaxonValidation& v) {
  w.BeginObject();
  w.Key("taxonPath").String(v.TaxonPath);
  w.Key("taxonomyRef").String(v.TaxonomyRef);
  if (v.Validation.has_value()) {
    const TaxonValidation& t = *v.Validation;
    auto flag = [&](const char* key, const std::optional<bool>& value) {
      if (value.has_value()) w.Key(key).Bool(*value);
    };
    w.Key("validation").BeginObject();
    flag("conditional", t.Conditional);
    w.Key("conditionalFormula").String(t.ConditionalFormula);
    w.Key("description").String(t.Description);
    w.Key("detailFormula").String(t.DetailFormula);
    flag("disabled", t.Disabled);
    w.Key("exceptionId").String(t.ExceptionID);
    w.Key("id").String(t.ID);
    w.Key("messageFormula").String(t.MessageFormula);
    w.Key("name").String(t.Name);
    flag("overridable", t.Overridable);
    w.Key("ruleFormula").String(t.RuleFormula);
    w.Key("supportArticleId").String(t.SupportArticleID);
    w.EndObject();
  }
  w.EndObject();
}

}  // namespace

template <typename Text>
Status Document::WriteContentTreeLocked(BasicJsonWriter<Text>& w) {
  NodeRecord root = content_node_->record_;
  // The held root's row, as any node's (see content_node_row.cc): a root
  // that names none has nothing stored under it.
  if (!content_node_->ReadRowLocked().has_value()) root.Row.ID = 0;
  Result<ExportCache> cache = ExportCache::Build(*repos_);
  if (cache.has_value()) {
    // Room for the text, so that it is never copied while it grows: a node
    // object takes about 150 bytes besides its text a few levels down, more
    // further down. Pages reserved and not written cost nothing, and the
    // room left over is given back when the text is handed out.
    w.Reserve(std::min<size_t>(
        cache->ContentBytes() + cache->ContentBytes() / 8 + cache->size() * 256,
        size_t{1} << 30));
    CacheSource source(*cache, root);
    return WriteNodeTree(w, source);
  }
  logging::Warn(
      "Failed to build export cache, falling back to per-node queries", "error",
      cache.error());
  RepositorySource source(*repos_, root);
  return WriteNodeTree(w, source);
}

template <typename Text>
Status Document::WriteJsonLocked(BasicJsonWriter<Text>& w) {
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
  if (review_lists_ != nullptr && !review_lists_->content_exceptions.empty()) {
    w.Key("exceptions");
    WriteJsonArray(w, review_lists_->content_exceptions,
                   WriteExportedException<BasicJsonWriter<Text>>);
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
  if (review_lists_ != nullptr && !review_lists_->validations.empty()) {
    w.Key("validations");
    WriteJsonArray(w, review_lists_->validations,
                   WriteExportedValidation<BasicJsonWriter<Text>>);
  }
  copy_key("version");
  w.EndObject();
  return {};
}

template <typename Text>
Result<Text> Document::ToJsonAs() {
  // Exclusive: the stored metadata may be loaded; metadata and tree of one
  // state.
  return WithRepos(kExclusiveRead, [&](RepositoryManager&) -> Result<Text> {
    BasicJsonWriter<Text> w(/*indent=*/true);
    MORVIX_TRY(WriteJsonLocked(w));
    return WrapError(std::move(w).Finish(), "failed to marshal to JSON");
  });
}

Result<std::string> Document::ToJson() { return ToJsonAs<std::string>(); }

Result<MallocText> Document::ToJsonText() { return ToJsonAs<MallocText>(); }

Result<JsonValue> Document::ToMap() {
  std::string text = MORVIX_TRY(ToJson());
  return ParseJson(text);
}

}  // namespace morvix::model
