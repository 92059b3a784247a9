// The walks over the content tree and the node lookups of
// ContentNodeRepository.
#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/utf8.h"
#include "model/errors.h"
#include "storage/content_node_repository.h"
#include "storage/converters.h"

namespace morvix::storage {
namespace {

Error CycleError(int64_t id) {
  return model::ErrContentTreeCycle.Derive(
      Errorf("node {} is reached again by its own parent links", id));
}

// Every type passes an empty pattern or ".*"; any other pattern must compile
// and is searched anywhere in the type name.
Result<std::unique_ptr<RE2>> CompileTypePattern(std::string_view pattern) {
  if (pattern.empty() || pattern == ".*") return nullptr;
  RE2::Options options;
  options.set_log_errors(false);
  auto re = std::make_unique<RE2>(pattern, options);
  if (!re->ok()) {
    return Fail(Wrap("invalid node type regex", Error(re->error())));
  }
  return re;
}

}  // namespace

Result<model::ContentNodeList> ContentNodeRepository::FindByParentID(
    uint64_t id) {
  std::vector<NodeRecord> records = MORVIX_TRY(StoredChildRecords(IdToDb(id)));
  return WireAll(records);
}

Result<model::ContentNodeList> ContentNodeRepository::GetChildren(uint64_t id) {
  std::vector<NodeRecord> records = MORVIX_TRY(ChildRecords(IdToDb(id)));
  return WireAll(records);
}

Result<std::optional<int64_t>> ContentNodeRepository::MaxChildIndex(
    uint64_t id) {
  DropStaleCache();
  if (auto cached = cache_.Children(IdToDb(id)); cached.has_value()) {
    std::optional<int64_t> largest;
    for (const NodeRecord& child : *cached) {
      if (child.idx.has_value() && (!largest || *child.idx > *largest)) {
        largest = child.idx;
      }
    }
    return largest;
  }
  return q_->GetMaxChildIndex(IdToDb(id));
}

Result<model::ContentNodePtr> ContentNodeRepository::GetParent(uint64_t id) {
  db::ContentNodeRow row = MORVIX_TRY(q_->GetContentNodeByID(IdToDb(id)));
  if (!row.ParentID.has_value()) return model::ContentNodePtr();
  NodeRecord parent = MORVIX_TRY(GetRecord(*row.ParentID));
  return Wire(parent);
}

Result<model::ContentNodeList> ContentNodeRepository::GetSiblings(uint64_t id) {
  return QueryNodes([&] { return q_->ListSiblings(IdToDb(id)); });
}

Result<std::vector<NodeRecord>> ContentNodeRepository::AncestorRecords(
    int64_t id) {
  db::ContentNodeRow row = MORVIX_TRY(q_->GetContentNodeByID(id));
  std::vector<NodeRecord> chain;  // parent first, root last
  std::unordered_set<int64_t> seen{id};
  std::optional<int64_t> parent_id = row.ParentID;
  while (parent_id.has_value()) {
    if (!seen.insert(*parent_id).second) return Fail(CycleError(*parent_id));
    NodeRecord parent = MORVIX_TRY(GetRecord(*parent_id));
    parent_id = parent.parent_id;
    chain.push_back(std::move(parent));
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

Result<model::ContentNodeList> ContentNodeRepository::GetAncestors(
    uint64_t id) {
  std::vector<NodeRecord> chain = MORVIX_TRY(AncestorRecords(IdToDb(id)));
  return WireAll(chain);
}

Result<model::ContentNodeList> ContentNodeRepository::GetNodePath(uint64_t id) {
  std::vector<NodeRecord> chain = MORVIX_TRY(AncestorRecords(IdToDb(id)));
  chain.push_back(MORVIX_TRY(GetRecord(IdToDb(id))));
  return WireAll(chain);
}

Result<std::vector<NodeRecord>> ContentNodeRepository::DescendantRecords(
    int64_t id) {
  std::vector<NodeRecord> out;
  std::unordered_set<int64_t> seen{id};
  std::vector<NodeRecord> stack = MORVIX_TRY(ChildRecords(id));
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    NodeRecord current = std::move(stack.back());
    stack.pop_back();
    if (!seen.insert(current.id).second) return Fail(CycleError(current.id));
    std::vector<NodeRecord> children = MORVIX_TRY(ChildRecords(current.id));
    out.push_back(std::move(current));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back(std::move(*it));
    }
  }
  return out;
}

Result<model::ContentNodeList> ContentNodeRepository::GetDescendants(
    uint64_t id) {
  std::vector<NodeRecord> records = MORVIX_TRY(DescendantRecords(IdToDb(id)));
  return WireAll(records);
}

Result<model::ContentNodePtr> ContentNodeRepository::SiblingSearch(
    int64_t id, std::string_view type_pattern, bool skip_virtual,
    bool include_empty, bool forward) {
  NodeRecord node = MORVIX_TRY(GetRecord(id));
  if (!node.parent_id.has_value()) return model::ContentNodePtr();
  std::vector<NodeRecord> siblings =
      MORVIX_TRY(StoredChildRows(*node.parent_id));
  std::unique_ptr<RE2> re = MORVIX_TRY(CompileTypePattern(type_pattern));

  // The texts are read only for the siblings that get as far as needing one.
  auto passes = [&](NodeRecord& sibling) -> Result<bool> {
    if (re != nullptr && !RE2::PartialMatch(sibling.type_name, *re)) {
      return false;
    }
    if (skip_virtual && BoolFromDb(sibling.virtual_flag)) return false;
    sibling.content = MORVIX_TRY(ReadContent(sibling.id));
    return include_empty || !sibling.content.empty();
  };

  auto self = std::find_if(siblings.begin(), siblings.end(),
                           [id](const NodeRecord& r) { return r.id == id; });
  if (forward) {
    if (self == siblings.end()) return model::ContentNodePtr();
    for (auto it = self + 1; it != siblings.end(); ++it) {
      if (MORVIX_TRY(passes(*it))) return Wire(*it);
    }
    return model::ContentNodePtr();
  }
  for (auto it = std::make_reverse_iterator(self); it != siblings.rend();
       ++it) {
    if (MORVIX_TRY(passes(*it))) return Wire(*it);
  }
  return model::ContentNodePtr();
}

Result<model::ContentNodePtr> ContentNodeRepository::NextNode(
    uint64_t id, std::string_view type_pattern, bool skip_virtual,
    bool include_empty, model::TraverseOption /*option*/) {
  return SiblingSearch(IdToDb(id), type_pattern, skip_virtual, include_empty,
                       /*forward=*/true);
}

Result<model::ContentNodePtr> ContentNodeRepository::PreviousNode(
    uint64_t id, std::string_view type_pattern, bool skip_virtual,
    bool include_empty, model::TraverseOption /*option*/) {
  return SiblingSearch(IdToDb(id), type_pattern, skip_virtual, include_empty,
                       /*forward=*/false);
}

Result<std::string> ContentNodeRepository::GetAllContent(
    uint64_t id, std::string_view separator, bool trim) {
  NodeRecord node = MORVIX_TRY(GetRecord(IdToDb(id)));
  std::vector<NodeRecord> descendants =
      MORVIX_TRY(DescendantRecords(IdToDb(id)));
  std::string out;
  bool first = true;
  auto add = [&](const std::string& text) {
    if (text.empty()) return;
    if (!first) out += separator;
    first = false;
    out += trim ? TrimSpace(text) : std::string_view(text);
  };
  add(node.content);
  for (const NodeRecord& record : descendants) add(record.content);
  return out;
}

Result<model::ContentNodeList> ContentNodeRepository::FindRootNodes() {
  return QueryNodes([&] { return q_->ListRootNodes(); });
}

Result<model::ContentNodeList> ContentNodeRepository::FindByNodeTypeName(
    std::string_view type_name) {
  return QueryNodes(
      [&] { return q_->ListNodesByTypeName(std::string(type_name)); });
}

Result<model::ContentNodeList> ContentNodeRepository::SelectNodesByType(
    std::string_view type_name, int64_t limit) {
  return QueryNodes(
      [&] { return q_->ListNodesByTypeName(std::string(type_name)); }, limit);
}

Result<model::ContentNodeList> ContentNodeRepository::SelectNodesByTag(
    std::string_view tag_name, int64_t limit) {
  return QueryNodes(
      [&] { return q_->ListNodesByTagName(std::string(tag_name)); }, limit);
}

Result<model::ContentNodeList> ContentNodeRepository::SelectNodesByFeature(
    std::string_view feature_type, std::string_view feature_name,
    int64_t limit) {
  std::string key = std::string(feature_type) + ":" + std::string(feature_name);
  return QueryNodes([&] { return q_->ListNodesByFeatureTypeName(key); }, limit);
}

Result<model::ContentNodeList> ContentNodeRepository::GetAllTaggedNodes() {
  return QueryNodes([&] { return q_->ListNodesWithTags(); });
}

Result<model::ContentNodeList> ContentNodeRepository::GetTaggedNodeByTagUUID(
    std::string_view uuid) {
  return QueryNodes([&] { return q_->ListNodesByTagUUID(TextToDb(uuid)); });
}

Result<model::ContentNodePtr> ContentNodeRepository::GetNodeByUUID(
    std::string_view uuid) {
  std::optional<uint64_t> id = ParseNodeUUID(uuid);
  if (!id.has_value()) return model::ContentNodePtr();
  Result<NodeRecord> record = GetRecord(IdToDb(*id));
  if (!record.has_value()) {
    if (Is(record.error(), db::ErrNoRows)) return model::ContentNodePtr();
    return Fail(record.error());
  }
  return Wire(*record);
}

Result<int64_t> ContentNodeRepository::CountByTypeName(
    std::string_view type_name) {
  return q_->CountNodesByTypeName(std::string(type_name));
}

}  // namespace morvix::storage
