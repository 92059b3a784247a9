#include "storage/content_node_repository.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "model/errors.h"
#include "storage/converters.h"

namespace morvix::storage {
namespace {

// The part row a node's text is stored in by Create and Update: position 0,
// no child index.
db::ContentNodePart TextPart(int64_t node_id, const std::string& content) {
  return db::ContentNodePart{.ContentNodeID = node_id,
                             .Pos = 0,
                             .Content = content,
                             .ContentIdx = std::nullopt};
}

// Parts in position order, equal positions in row order (the statements
// leave ties open).
bool PartLess(const db::ContentNodePart& a, const db::ContentNodePart& b) {
  if (a.Pos != b.Pos) return a.Pos < b.Pos;
  return a.ID < b.ID;
}

// A stored part is a child reference only when it has an index and no text;
// any part with text is a text part.
bool IsChildReference(const db::ContentNodePart& part) {
  return part.ContentIdx.has_value() &&
         (!part.Content.has_value() || part.Content->empty());
}

}  // namespace

NodeRecord RecordFromRow(const db::ContentNodeRow& row) {
  return NodeRecord{.Row = row.Node, .Type = row.TypeName, .Content = {}};
}

std::string ContentFromParts(std::vector<db::ContentNodePart>& parts) {
  std::sort(parts.begin(), parts.end(), PartLess);
  std::string content;
  for (const db::ContentNodePart& part : parts) {
    if (part.Content.has_value()) content += *part.Content;
  }
  return content;
}

std::optional<uint64_t> ParseNodeUuid(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint64_t value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

ContentNodeRepository::ContentNodeRepository(
    std::shared_ptr<NativeAdapter> queries)
    : q_(std::move(queries)) {}

Result<std::string> ContentNodeRepository::ReadContent(int64_t id) {
  std::vector<db::ContentNodePart> parts =
      MORVIX_TRY(q_->ListContentPartsByNodeID(id));
  return ContentFromParts(parts);
}

Result<NodeRecord> ContentNodeRepository::ReadRecord(
    const db::ContentNodeRow& row) {
  NodeRecord record = RecordFromRow(row);
  record.Content = MORVIX_TRY(ReadContent(row.Node.ID));
  return record;
}

Result<NodeRecords> ContentNodeRepository::QueryNodes(
    const std::function<Result<std::vector<db::ContentNodeRow>>()>& query,
    int64_t limit) {
  auto lock = q_->Lock();  // the rows and their parts as of one moment
  std::vector<db::ContentNodeRow> rows = MORVIX_TRY(query());
  if (limit > 0 && static_cast<uint64_t>(limit) < rows.size()) {
    rows.resize(static_cast<size_t>(limit));
  }
  NodeRecords records;
  records.reserve(rows.size());
  for (const db::ContentNodeRow& row : rows) {
    records.push_back(MORVIX_TRY(ReadRecord(row)));
  }
  return records;
}

Result<NodeRecord> ContentNodeRepository::GetRecord(int64_t id) {
  DropStaleCache();
  if (auto cached = cache_.Find(id); cached.has_value()) {
    if (!cached->has_value()) return Fail(db::ErrNoRows);
    return std::move(**cached);
  }
  auto lock = q_->Lock();  // the row and its parts as of one moment
  db::ContentNodeRow row = MORVIX_TRY(q_->GetContentNodeByID(id));
  return ReadRecord(row);
}

Result<NodeRecords> ContentNodeRepository::StoredChildRows(
    int64_t id) {
  std::vector<db::ContentNodeRow> rows =
      MORVIX_TRY(q_->ListChildrenByParentID(id));
  NodeRecords records;
  records.reserve(rows.size());
  for (const db::ContentNodeRow& row : rows) {
    records.push_back(RecordFromRow(row));
  }
  // The statement leaves the order of equal indexes open; fix it by id, as
  // the labelling cache does.
  std::stable_sort(records.begin(), records.end(), SiblingLess);
  return records;
}

Result<NodeRecords> ContentNodeRepository::StoredChildRecords(
    int64_t id) {
  auto lock = q_->Lock();
  NodeRecords records = MORVIX_TRY(StoredChildRows(id));
  if (records.empty()) return records;
  std::vector<db::ContentNodePart> parts =
      MORVIX_TRY(q_->ListChildPartsByParentID(id));
  std::unordered_map<int64_t, std::vector<db::ContentNodePart>> by_node;
  for (db::ContentNodePart& part : parts) {
    by_node[part.ContentNodeID].push_back(std::move(part));
  }
  for (NodeRecord& record : records) {
    if (auto it = by_node.find(record.Row.ID); it != by_node.end()) {
      record.Content = ContentFromParts(it->second);
    }
  }
  return records;
}

Result<NodeRecords> ContentNodeRepository::ChildRecords(
    int64_t id) {
  DropStaleCache();
  if (auto cached = cache_.Children(id); cached.has_value()) {
    return std::move(*cached);
  }
  return StoredChildRecords(id);
}

// ---------------------------------------------------------------------------
// Labelling cache.

Status ContentNodeRepository::PreloadCache() {
  // Hold off writes between the two reads and the swap, so that the cache
  // loaded is one state of the database.
  auto lock = q_->Lock();
  // Rows read inside someone else's transaction may yet be rolled back.
  std::optional<uint64_t> pinned;
  if (q_->InOuterTransaction()) pinned = q_->RollbackGeneration();
  std::vector<db::ContentNodeRow> rows = MORVIX_TRY(q_->ListAllNodes());
  std::vector<db::ContentNodePart> parts =
      MORVIX_TRY(q_->ListAllContentParts());

  std::unordered_map<int64_t, std::vector<db::ContentNodePart>> by_node;
  for (db::ContentNodePart& part : parts) {
    by_node[part.ContentNodeID].push_back(std::move(part));
  }
  NodeRecords records;
  records.reserve(rows.size());
  for (const db::ContentNodeRow& row : rows) {
    NodeRecord& record = records.emplace_back(RecordFromRow(row));
    if (auto it = by_node.find(row.Node.ID); it != by_node.end()) {
      record.Content = ContentFromParts(it->second);
    }
  }
  cache_.Load(std::move(records), pinned);
  return {};
}

void ContentNodeRepository::ClearCache() { cache_.Clear(); }

// ---------------------------------------------------------------------------
// Writes.

Result<db::ContentNode> ContentNodeRepository::StoredRow(
    const NodeRecord& node, bool create) {
  db::ContentNode row = node.Row;
  row.ContentNodeTypeID = MORVIX_TRY(q_->TypeByName(node.Type, create)).ID;
  row.Virtual = row.Virtual.value_or(0) != 0 ? 1 : 0;
  if (row.ConfidenceScore.has_value() && std::isnan(*row.ConfidenceScore)) {
    row.ConfidenceScore.reset();
  }
  return row;
}

Status ContentNodeRepository::Create(NodeRecord& node) {
  auto lock = q_->Lock();
  const bool outer = q_->InOuterTransaction();
  NodeRecord record = node;
  MORVIX_TRY(q_->Atomically([&]() -> Status {
    db::ContentNode row = MORVIX_TRY(StoredRow(node, /*create=*/true));
    record.Row = MORVIX_TRY(q_->CreateContentNode(row));
    if (!record.Content.empty()) {
      MORVIX_TRY(q_->CreateContentPart(TextPart(record.Row.ID, record.Content)));
    }
    return {};
  }));
  node.Row.ID = record.Row.ID;
  node.Row.ContentNodeTypeID = record.Row.ContentNodeTypeID;
  if (outer) {
    cache_.Clear();
  } else {
    cache_.Put(record);
  }
  return {};
}

Status ContentNodeRepository::Update(const NodeRecord& node) {
  auto lock = q_->Lock();
  const bool outer = q_->InOuterTransaction();
  const int64_t id = node.Row.ID;
  NodeRecord record = node;
  MORVIX_TRY(q_->Atomically([&]() -> Status {
    record.Row = MORVIX_TRY(StoredRow(node, /*create=*/false));
    MORVIX_TRY(q_->DeleteContentPartsByNodeID(id));
    MORVIX_TRY(q_->UpdateContentNode(record.Row));
    if (!record.Content.empty()) {
      MORVIX_TRY(q_->CreateContentPart(TextPart(id, record.Content)));
    }
    return {};
  }));
  if (outer) {
    cache_.Clear();
    return {};
  }
  if (cache_.Replace(record) || !cache_.loaded()) return {};
  // A row the cache does not hold (written by other means after loading)
  // joins it once this write has shown that it exists; rewriting a missing
  // row changes nothing.
  Result<db::ContentNodeRow> stored = q_->GetContentNodeByID(id);
  if (stored.has_value()) {
    cache_.Put(record);
  } else if (!Is(stored.error(), db::ErrNoRows)) {
    cache_.Clear();
  }
  return {};
}

Status ContentNodeRepository::UpdateFields(const NodeRecord& node,
                                           model::NodeFieldSet fields) {
  auto lock = q_->Lock();
  const bool outer = q_->InOuterTransaction();
  const int64_t id = node.Row.ID;
  NodeRecord record;
  MORVIX_TRY(q_->Atomically([&]() -> Status {
    db::ContentNodeRow stored = MORVIX_TRY(q_->GetContentNodeByID(id));
    record = RecordFromRow(stored);
    db::ContentNode& row = record.Row;
    if (fields & model::kNodeType) {
      row.ContentNodeTypeID = MORVIX_TRY(q_->TypeByName(node.Type, false)).ID;
      record.Type = node.Type;
    }
    if (fields & model::kNodeParent) row.ParentID = node.Row.ParentID;
    if (fields & model::kNodeIndex) row.Idx = node.Row.Idx;
    if (fields & model::kNodeConfidence) {
      row.ConfidenceScore = node.Row.ConfidenceScore;
      if (row.ConfidenceScore && std::isnan(*row.ConfidenceScore)) {
        row.ConfidenceScore.reset();
      }
    }
    if (fields & model::kNodeVirtual) {
      row.Virtual = node.Row.Virtual.value_or(0) != 0 ? 1 : 0;
    }
    MORVIX_TRY(q_->UpdateContentNode(row));
    if (fields & model::kNodeContent) {
      MORVIX_TRY(q_->DeleteContentPartsByNodeID(id));
      if (!node.Content.empty()) {
        MORVIX_TRY(q_->CreateContentPart(TextPart(id, node.Content)));
      }
    }
    return {};
  }));
  if (outer) {
    cache_.Clear();
    return {};
  }
  if (!cache_.loaded()) return {};
  if (fields & model::kNodeContent) {
    record.Content = node.Content;
  } else if (auto cached = cache_.Find(id); cached && cached->has_value()) {
    record.Content = (*cached)->Content;
  } else if (Result<std::string> content = ReadContent(id); content) {
    record.Content = std::move(*content);
  } else {
    cache_.Clear();
    return {};
  }
  cache_.Put(record);
  return {};
}

Result<std::vector<int64_t>> ContentNodeRepository::DeleteDescendants(
    int64_t id) {
  // Post-order over the stored children: a frame is expanded once, and its
  // node deleted when it is met again after all of its children.
  struct Frame {
    int64_t id;
    bool expanded;
  };
  std::vector<int64_t> deleted;
  std::unordered_set<int64_t> seen{id};
  std::vector<Frame> stack;
  NodeRecords children = MORVIX_TRY(StoredChildRows(id));
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    stack.push_back({it->Row.ID, false});
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.expanded) {
      MORVIX_TRY(q_->DeleteContentPartsByNodeID(top.id));
      MORVIX_TRY(q_->DeleteContentNode(top.id));
      deleted.push_back(top.id);
      stack.pop_back();
      continue;
    }
    const int64_t current = top.id;
    if (!seen.insert(current).second) {
      return Fail(model::ErrContentTreeCycle.DeriveKeepingIdentity(
          Errorf("node {} is its own descendant", current)));
    }
    top.expanded = true;
    children = MORVIX_TRY(StoredChildRows(current));
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      stack.push_back({it->Row.ID, false});
    }
  }
  return deleted;
}

Status ContentNodeRepository::Delete(int64_t node_id) {
  auto lock = q_->Lock();
  const bool outer = q_->InOuterTransaction();
  std::vector<int64_t> deleted;
  MORVIX_TRY(q_->Atomically([&]() -> Status {
    deleted = MORVIX_TRY(DeleteDescendants(node_id));
    MORVIX_TRY(q_->DeleteContentPartsByNodeID(node_id));
    MORVIX_TRY(q_->DeleteContentNode(node_id));
    deleted.push_back(node_id);
    return {};
  }));
  if (outer) {
    cache_.Clear();
  } else {
    cache_.Remove(deleted);
  }
  if (on_delete_) on_delete_(deleted);
  return {};
}

Status ContentNodeRepository::SetContentParts(
    int64_t node_id, const std::vector<model::ContentPart>& parts) {
  auto lock = q_->Lock();
  const bool outer = q_->InOuterTransaction();
  MORVIX_TRY(q_->Atomically([&]() -> Status {
    MORVIX_TRY(q_->DeleteContentPartsByNodeID(node_id));
    for (const model::ContentPart& part : parts) {
      db::ContentNodePart params{.ContentNodeID = node_id,
                                 .Pos = part.Position,
                                 .Content = std::nullopt,
                                 .ContentIdx = std::nullopt};
      if (part.ContentIdx.has_value()) {
        params.ContentIdx = part.ContentIdx;
      } else {
        params.Content = TextToDb(part.Content);
      }
      MORVIX_TRY(q_->CreateContentPart(params));
    }
    return {};
  }));
  // The text the stored parts now give: the text parts in position order,
  // equal positions in the order given (the order of their row ids).
  std::vector<const model::ContentPart*> ordered;
  ordered.reserve(parts.size());
  for (const model::ContentPart& part : parts) ordered.push_back(&part);
  std::stable_sort(
      ordered.begin(), ordered.end(),
      [](const model::ContentPart* a, const model::ContentPart* b) {
        return a->Position < b->Position;
      });
  std::string content;
  for (const model::ContentPart* part : ordered) {
    if (!part->ContentIdx.has_value()) content += part->Content;
  }
  if (outer) {
    cache_.Clear();
  } else {
    cache_.SetContent(node_id, std::move(content));
  }
  return {};
}

// ---------------------------------------------------------------------------
// Reads.

Result<NodeRecord> ContentNodeRepository::GetByID(int64_t id) {
  return GetRecord(id);
}

Result<std::vector<model::ContentPart>> ContentNodeRepository::GetContentParts(
    int64_t id) {
  std::vector<db::ContentNodePart> rows =
      MORVIX_TRY(q_->ListContentPartsByNodeID(id));
  std::sort(rows.begin(), rows.end(), PartLess);
  std::vector<model::ContentPart> parts;
  parts.reserve(rows.size());
  for (const db::ContentNodePart& row : rows) {
    model::ContentPart& part = parts.emplace_back();
    part.Position = row.Pos;
    if (IsChildReference(row)) {
      part.ContentIdx = row.ContentIdx;
    } else {
      part.Content = TextFromDb(row.Content);
    }
  }
  return parts;
}

Result<NodeRecords> ContentNodeRepository::ListAll() {
  std::vector<db::ContentNodeRow> rows = MORVIX_TRY(q_->ListAllNodes());
  NodeRecords nodes;
  nodes.reserve(rows.size());
  for (const db::ContentNodeRow& row : rows) nodes.push_back(RecordFromRow(row));
  return nodes;
}

Result<std::vector<model::ContentPartWithNodeID>>
ContentNodeRepository::ListAllContentParts() {
  std::vector<db::ContentNodePart> rows = MORVIX_TRY(q_->ListAllContentParts());
  std::vector<model::ContentPartWithNodeID> parts;
  parts.reserve(rows.size());
  for (const db::ContentNodePart& row : rows) {
    parts.push_back(
        model::ContentPartWithNodeID{.ContentNodeID = row.ContentNodeID,
                                     .Position = row.Pos,
                                     .Content = TextFromDb(row.Content)});
  }
  return parts;
}

// ---------------------------------------------------------------------------
// Bulk reads.

Result<std::vector<db::LineRow>> ContentNodeRepository::GetLines() {
  return q_->GetLinesWithRecursiveCTE();
}

Result<std::vector<db::TaggedNodeWithTagsRow>>
ContentNodeRepository::GetTaggedNodesWithTags() {
  return q_->GetTaggedNodesWithTags();
}

Result<std::vector<db::AncestorChainRow>>
ContentNodeRepository::GetAncestorChains() {
  return q_->GetAncestorChains();
}

Result<std::vector<db::AllContentForNodeRow>>
ContentNodeRepository::GetAllContentForNodes() {
  return q_->GetAllContentForNodes();
}

}  // namespace morvix::storage
