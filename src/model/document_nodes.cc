// The node operations of Document: the root, node creation, lookups, counts,
// outline lines and the labelling preload.
#include <mutex>
#include <unordered_map>
#include <utility>

#include "model/document.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

constexpr std::string_view kNoManager = "document has no repository manager";

}  // namespace

ContentNodePtr Document::GetContentNode() {
  std::shared_lock lock(mu_);
  if (content_node_ != nullptr) content_node_->AttachDocument(weak_from_this());
  return content_node_;
}

Status Document::SetContentNode(ContentNodePtr node) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  content_node_ = std::move(node);
  return {};
}

Result<ContentNodePtr> Document::CreateContentNode(
    std::string_view type_name, std::string content,
    std::optional<int64_t> index) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  std::shared_ptr<ContentNodeRepository> nodes =
      repos_ ? repos_->ContentNode() : nullptr;
  if (nodes == nullptr)
    return Fail(NewValidationError(std::string(kNoManager)));
  std::shared_ptr<ContentNodeTypeRepository> types = repos_->ContentNodeType();
  if (types == nullptr) return Fail(ErrRepositoryNotInitialized);
  ContentNodeType type = MORVIX_TRY(types->GetOrCreate(type_name));
  auto node = std::make_shared<ContentNode>();
  node->Type = std::string(type_name);
  node->TypeID = type.ID;
  node->Content = std::move(content);
  node->Index = index;
  node->SetRepositoryManager(repos_);
  MORVIX_TRY(nodes->Create(*node));
  return node;
}

Result<ContentNodePtr> Document::CreateNodeWithOptions(
    std::string_view type_name, std::string content, bool is_virtual,
    ContentNodePtr parent, std::optional<int64_t> index) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  std::shared_ptr<ContentNodeTypeRepository> types =
      repos_ ? repos_->ContentNodeType() : nullptr;
  std::shared_ptr<ContentNodeRepository> nodes =
      repos_ ? repos_->ContentNode() : nullptr;

  auto node = std::make_shared<ContentNode>();
  node->Type = std::string(type_name);
  node->Content = std::move(content);
  node->Virtual = is_virtual;
  node->Index = index;
  if (parent != nullptr) {
    // A parent that was never stored is stored first, so that the new row
    // names a real parent rather than the id 0.
    if (parent->ID == 0 && !is_virtual && nodes != nullptr) {
      MORVIX_TRY(parent->CheckDocumentOpen());
      MORVIX_TRY(nodes->Create(*parent));
    }
    node->ParentID = parent->ID;
  }
  if (types != nullptr) {
    ContentNodeType type = MORVIX_TRY(types->GetOrCreate(type_name));
    node->TypeID = type.ID;
  }
  node->SetRepositoryManager(repos_);
  node->AttachDocument(weak_from_this());
  if (!is_virtual && nodes != nullptr) MORVIX_TRY(nodes->Create(*node));
  if (parent != nullptr && !is_virtual) {
    MORVIX_TRY(parent->AddChild(*node, index));
  }
  return node;
}

Result<ContentNodePtr> Document::CreateNodeWithIndexOptions(
    std::string_view type_name, std::string content, bool is_virtual,
    ContentNodePtr parent, int64_t index) {
  std::optional<int64_t> given;
  if (index >= 0) given = index;
  return CreateNodeWithOptions(type_name, std::move(content), is_virtual,
                               std::move(parent), given);
}

Result<ContentNodePtr> Document::GetNodeByUUID(std::string_view uuid) {
  std::shared_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  std::shared_ptr<ContentNodeRepository> nodes =
      repos_ ? repos_->ContentNode() : nullptr;
  if (nodes == nullptr) return Fail(ErrRepositoryNotInitialized);
  ContentNodePtr node = MORVIX_TRY(nodes->GetNodeByUUID(uuid));
  if (node != nullptr) {
    node->SetRepositoryManager(repos_);
    node->AttachDocument(weak_from_this());
  }
  return node;
}

Result<ContentNodePtr> Document::GetNodeByID(uint64_t id) {
  std::shared_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  if (repos_ == nullptr)
    return Fail(NewValidationError(std::string(kNoManager)));
  std::shared_ptr<ContentNodeRepository> nodes = repos_->ContentNode();
  if (nodes == nullptr)
    return Fail(NewValidationError(std::string(kNoManager)));
  ContentNodePtr node = MORVIX_TRY(nodes->GetByID(id));
  if (node != nullptr) node->SetRepositoryManager(repos_);
  return node;
}

Result<int64_t> Document::GetNodeCountByType(std::string_view type_name) {
  std::shared_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  std::shared_ptr<ContentNodeRepository> nodes =
      repos_ ? repos_->ContentNode() : nullptr;
  if (nodes == nullptr) return Fail(ErrRepositoryNotInitialized);
  return nodes->CountByTypeName(type_name);
}

Result<std::vector<NodeTypeWithCount>> Document::GetNodeTypesWithCounts() {
  std::shared_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  std::shared_ptr<ContentNodeRepository> nodes =
      repos_ ? repos_->ContentNode() : nullptr;
  std::shared_ptr<ContentNodeTypeRepository> types =
      repos_ ? repos_->ContentNodeType() : nullptr;
  if (nodes == nullptr || types == nullptr) {
    return Fail(ErrRepositoryNotInitialized);
  }
  std::vector<ContentNodeType> all = MORVIX_TRY(types->FindAll());
  std::vector<NodeTypeWithCount> result;
  result.reserve(all.size());
  for (ContentNodeType& type : all) {
    Result<int64_t> count = nodes->CountByTypeName(type.Name);
    result.push_back(
        NodeTypeWithCount{type.ID, std::move(type.Name), count.value_or(0)});
  }
  return result;
}

Result<std::vector<DocumentLine>> Document::GetLines() {
  std::shared_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  std::shared_ptr<ContentNodeRepository> nodes =
      repos_ ? repos_->ContentNode() : nullptr;
  std::shared_ptr<ContentNodeTypeRepository> types =
      repos_ ? repos_->ContentNodeType() : nullptr;
  if (nodes == nullptr || types == nullptr) {
    return Fail(ErrRepositoryNotInitialized);
  }
  std::vector<ContentNodeType> all = MORVIX_TRY(types->FindAll());
  std::unordered_map<uint64_t, std::string> names;
  for (ContentNodeType& type : all) names[type.ID] = std::move(type.Name);
  std::vector<LineRow> rows = MORVIX_TRY(nodes->GetLines());
  std::vector<DocumentLine> lines;
  lines.reserve(rows.size());
  for (LineRow& row : rows) {
    DocumentLine line;
    line.ID = row.ID;
    line.Level = row.Lvl;
    line.TypeID = row.Nt;
    auto it = names.find(static_cast<uint64_t>(row.Nt));
    if (it != names.end() && !it->second.empty()) {
      line.NodeType = it->second;
    } else {
      line.NodeType = fmt::format("type_{}", row.Nt);
    }
    line.Content = std::move(row.Content).value_or(std::string());
    lines.push_back(std::move(line));
  }
  return lines;
}

Status Document::PreloadForLabelling() {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  std::shared_ptr<ContentNodeRepository> nodes =
      repos_ ? repos_->ContentNode() : nullptr;
  if (nodes == nullptr) return Fail(Error(std::string(kNoManager)));
  MORVIX_TRY_WRAP(nodes->PreloadCache(), "failed to preload content nodes");
  if (auto boxes = repos_->RectangularBoundingBox()) {
    MORVIX_TRY_WRAP(boxes->PreloadCache(), "failed to preload bounding boxes");
  }
  if (auto tags = repos_->Tag()) {
    MORVIX_TRY_WRAP(tags->PreloadCache(), "failed to preload tags");
  }
  if (auto features = repos_->Feature()) {
    MORVIX_TRY_WRAP(features->PreloadCache(), "failed to preload features");
  }
  return {};
}

void Document::ClearLabellingCache() {
  std::unique_lock lock(mu_);
  if (repos_ == nullptr) return;
  if (auto nodes = repos_->ContentNode()) nodes->ClearCache();
  if (auto boxes = repos_->RectangularBoundingBox()) boxes->ClearCache();
  if (auto tags = repos_->Tag()) tags->ClearCache();
  if (auto features = repos_->Feature()) features->ClearCache();
}

}  // namespace morvix::model
