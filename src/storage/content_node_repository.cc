#include "storage/content_node_repository.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/huge_pages.h"
#include "db/write_run.h"
#include "model/errors.h"
#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

void ContentNodeRepository::DropStaleCache() {
  cache_.DropIfRolledBack(q_->RollbackGeneration());
}
namespace {

// The part row a node's text is stored in by Create and Update: position 0,
// no child index.
db::ContentNodePart TextPart(int64_t node_id, std::string_view content) {
  return db::ContentNodePart{.ContentNodeID = node_id,
                             .Pos = 0,
                             .Content = std::string(content),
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

RecordAssembler::RecordAssembler(std::optional<uint64_t> version,
                                 ContentReader read_content)
    : version_(version), read_content_(std::move(read_content)) {}

void RecordAssembler::Reserve(size_t nodes) {
  ReserveLarge(records_, nodes);
  ReserveLarge(spans_, nodes);
}

void RecordAssembler::Add(const db::NodeWithPartRow& row) {
  if (!records_.empty() && records_.back().Row.ID == row.Node.Node.ID) {
    // Another part of the same node: its texts are joined in their order
    // once the read is done.
    if (several_.empty() || several_.back() != records_.size() - 1) {
      several_.push_back(records_.size() - 1);
    }
    return;
  }
  // Reads of children usually bring more than a few: start with room for
  // some, so that fewer records are moved while the list grows.
  if (records_.empty()) records_.reserve(16);
  // Built in place, field by field (value-initialising the record first
  // would clear it all only to overwrite it).
  records_.emplace_back(row.Node.Node, row.Node.TypeName, SharedText(),
                        row.HasChildren == 0 ? version_.value_or(0) : 0);
  Span span;
  if (row.PartContent.has_value()) {
    span = Span{.offset = texts_.size(), .size = row.PartContent->size()};
    texts_.append(*row.PartContent);
  }
  spans_.push_back(span);
}

Result<NodeRecords> RecordAssembler::Finish() {
  if (!texts_.empty()) {
    auto buffer = std::make_shared<const std::string>(std::move(texts_));
    for (size_t i = 0; i < records_.size(); ++i) {
      const Span span = spans_[i];
      if (span.size == 0) continue;  // an empty text keeps nothing alive
      records_[i].Content = SharedText(
          buffer, std::string_view(*buffer).substr(span.offset, span.size));
    }
  }
  for (size_t i : several_) {
    records_[i].Content = MORVIX_TRY(read_content_(records_[i].Row.ID));
  }
  texts_.clear();
  spans_.clear();
  several_.clear();
  return std::move(records_);
}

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

RecordAssembler ContentNodeRepository::Assembler() {
  return RecordAssembler(q_->ContentVersion(),
                         [this](int64_t id) { return ReadContent(id); });
}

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
    int64_t limit, CacheRead cache_read) {
  auto lock = q_->Lock();
  // The rows, then the parts of those the cache cannot answer.
  const db::ReadTransaction read = MORVIX_TRY(q_->BeginRead());
  std::vector<db::ContentNodeRow> rows = MORVIX_TRY(query());
  if (limit > 0 && static_cast<uint64_t>(limit) < rows.size()) {
    rows.resize(static_cast<size_t>(limit));
  }
  NodeRecords records;
  records.reserve(rows.size());
  DropStaleCache();
  // Rows the cache cannot answer get their text from the stored parts.
  std::vector<size_t> uncached;
  for (const db::ContentNodeRow& row : rows) {
    // A loaded cache holds every node with its text: no statement per row.
    if (auto cached =
            q_->FromCache(cache_read, [&] { return cache_.Find(row.Node.ID); });
        cached && *cached) {
      records.push_back(std::move(**cached));
    } else {
      uncached.push_back(records.size());
      records.push_back(RecordFromRow(row));
    }
  }
  MORVIX_TRY(ReadContents(records, uncached));
  return records;
}

Status ContentNodeRepository::ReadContents(NodeRecords& records,
                                           const std::vector<size_t>& which) {
  // Few rows, or few of the document's nodes: a statement per row. Else one
  // read of every part, keeping those of the rows asked for.
  constexpr size_t kScanFrom = 256;
  bool scan = false;
  if (which.size() >= kScanFrom) {
    const int64_t nodes = MORVIX_TRY(q_->CountContentNodes());
    scan = static_cast<int64_t>(which.size()) * 4 >= nodes;
  }
  if (!scan) {
    for (size_t i : which) {
      records[i].Content = MORVIX_TRY(ReadContent(records[i].Row.ID));
    }
    return {};
  }
  std::unordered_map<int64_t, std::vector<db::ContentNodePart>> parts;
  parts.reserve(which.size());
  for (size_t i : which) parts.try_emplace(records[i].Row.ID);
  MORVIX_TRY(
      q_->EachContentPartByNode([&](db::ContentNodePart& part) -> Status {
        auto it = parts.find(part.ContentNodeID);
        if (it != parts.end()) it->second.push_back(std::move(part));
        return {};
      }));
  for (size_t i : which) {
    records[i].Content = ContentFromParts(parts[records[i].Row.ID]);
  }
  return {};
}

Result<NodeRecord> ContentNodeRepository::GetRecord(int64_t id, bool with_text,
                                                    CacheRead cache_read) {
  DropStaleCache();
  if (auto cached = q_->FromCache(cache_read, [&] { return cache_.Find(id); });
      cached.has_value()) {
    if (!cached->has_value()) return Fail(db::ErrNoRows);
    return std::move(**cached);
  }
  auto lock = q_->Lock();
  if (!with_text) return RecordFromRow(MORVIX_TRY(q_->GetContentNodeByID(id)));
  // The row, then its parts.
  const db::ReadTransaction read = MORVIX_TRY(q_->BeginRead());
  db::ContentNodeRow row = MORVIX_TRY(q_->GetContentNodeByID(id));
  return ReadRecord(row);
}

template <typename Read>
Result<NodeRecords> ContentNodeRepository::AssembledRead(const Read& read) {
  auto lock = q_->Lock();
  RecordAssembler records = Assembler();
  MORVIX_TRY(read(records));
  // Nodes of several parts are rare (files of the older layout).
  if (!records.RereadsParts()) return records.Finish();
  const db::ReadTransaction one_state = MORVIX_TRY(q_->BeginRead());
  // Inside a transaction, or where nothing else writes, the parts read
  // again are of the same state as the rows.
  if (!one_state.began()) return records.Finish();
  RecordAssembler again = Assembler();
  MORVIX_TRY(read(again));
  return again.Finish();
}

Result<NodeRecords> ContentNodeRepository::StoredChildRecords(int64_t id) {
  return AssembledRead([&](RecordAssembler& records) {
    return q_->ListChildrenWithParts(id, [&](db::NodeWithPartRow& row) {
      records.Add(row);
      return Status();
    });
  });
}

Result<NodeRecords> ContentNodeRepository::ChildRecords(int64_t id,
                                                        CacheRead read) {
  if (auto cached = q_->FromCache(read,
                                  [&] {
                                    DropStaleCache();
                                    return cache_.Children(id);
                                  });
      cached.has_value()) {
    return std::move(*cached);
  }
  return StoredChildRecords(id);
}

// ---------------------------------------------------------------------------
// Labelling cache.

Status ContentNodeRepository::PreloadCache() {
  // Hold off writes between the reads and the swap, so that the cache
  // loaded is one state of the database.
  auto lock = q_->Lock();
  // Rows read inside someone else's transaction may yet be rolled back.
  std::optional<uint64_t> pinned;
  if (q_->InOuterTransaction()) pinned = q_->RollbackGeneration();
  const db::ReadTransaction read = MORVIX_TRY(q_->BeginRead());
  NodeCache::Builder built;
  // Room for every node at once: growing the arrays while reading would
  // hold the old and the new ones together.
  const int64_t count = MORVIX_TRY(q_->CountContentNodes());
  if (count > 0) built.Reserve(static_cast<size_t>(count));
  for (db::ContentNodeType& type : MORVIX_TRY(q_->ListContentNodeTypes())) {
    built.AddType(type.ID, std::move(type.Name));
  }
  MORVIX_TRY(q_->ListTreeWithParts([&](db::NodePartRow& row) -> Status {
    built.Add(row);
    return {};
  }));
  cache_.Load(std::move(built), pinned);
  return {};
}

void ContentNodeRepository::ClearCache() { cache_.Clear(); }

const model::CachedNodeView* ContentNodeRepository::LoadedNodes() {
  DropStaleCache();
  return q_
      ->FromCache(CacheRead::kSnapshot,
                  [&]() -> std::optional<const model::CachedNodeView*> {
                    if (!cache_.loaded()) return std::nullopt;
                    return &cache_;
                  })
      .value_or(nullptr);
}

// ---------------------------------------------------------------------------
// Writes.

namespace {

// The row as written: the flag as 0 or 1 and a NaN confidence as NULL.
db::ContentNode RowToStore(const NodeRecord& node, int64_t type_id) {
  db::ContentNode row = node.Row;
  row.ContentNodeTypeID = type_id;
  row.Virtual = row.Virtual.value_or(0) != 0 ? 1 : 0;
  if (row.ConfidenceScore.has_value() && std::isnan(*row.ConfidenceScore)) {
    row.ConfidenceScore.reset();
  }
  return row;
}

}  // namespace

Result<db::ContentNode> ContentNodeRepository::StoredRow(const NodeRecord& node,
                                                         bool create) {
  return RowToStore(node, MORVIX_TRY(q_->TypeByName(node.Type, create)).ID);
}

Status ContentNodeRepository::CreateUndoingOnFailure(NodeRecord& record,
                                                     int64_t type_id) {
  record.Row = MORVIX_TRY(q_->CreateContentNode(RowToStore(record, type_id)));
  Result<db::ContentNodePart> part =
      q_->CreateContentPart(TextPart(record.Row.ID, record.Content));
  if (part.has_value()) return {};
  // A failure that ended the host's transaction took the row with it.
  if (q_->InOuterTransaction()) {
    if (Status undone = q_->DeleteContentNode(record.Row.ID); !undone) {
      return Fail(Wrap(fmt::format("{} (and removing node {} again failed)",
                                   part.error().Text(), record.Row.ID),
                       undone.error()));
    }
  }
  return Fail(part.error());
}

Status ContentNodeRepository::CheckNewParent(int64_t parent_id) {
  const std::optional<uint64_t> version = q_->ContentVersion();
  if (version.has_value() && known_parent_.version == version &&
      known_parent_.id == parent_id) {
    return {};
  }
  // Checked before the insert: a row rolled back leaves its id to the next
  // one inserted, which would otherwise pass the foreign key as its own
  // parent.
  if (!MORVIX_TRY(IsStored(parent_id))) {
    return Fail(model::ParentNotStored(parent_id));
  }
  return {};
}

Status ContentNodeRepository::CheckMove(int64_t id, int64_t parent_id) {
  Result<std::vector<int64_t>> lineage = StoredLineage(parent_id);
  if (!lineage.has_value()) {
    if (Is(lineage.error(), ErrNotFound)) {
      return Fail(model::ParentNotStored(parent_id));
    }
    return Fail(lineage.error());
  }
  if (std::find(lineage->begin(), lineage->end(), id) != lineage->end()) {
    return Fail(model::MoveUnderOwnSubtree(id, parent_id));
  }
  return {};
}

Status ContentNodeRepository::Create(NodeRecord& node) {
  auto lock = q_->Lock();
  const bool outer = q_->InOuterTransaction();
  const std::optional<uint64_t> version_before = q_->ContentVersion();
  if (node.Row.ParentID.has_value()) {
    MORVIX_TRY(CheckNewParent(*node.Row.ParentID));
  }
  NodeRecord record = node;
  // A known type and one statement to write, or an open transaction to
  // undo in, need no savepoint of their own.
  Result<db::ContentNodeType> type = q_->TypeByName(node.Type, false);
  if (!type.has_value() && !Is(type.error(), db::ErrNoRows)) {
    return Fail(type.error());
  }
  if (type.has_value() && record.Content.empty()) {
    record.Row =
        MORVIX_TRY(q_->CreateContentNode(RowToStore(record, type->ID)));
  } else if (type.has_value() && outer) {
    MORVIX_TRY(CreateUndoingOnFailure(record, type->ID));
  } else {
    MORVIX_TRY(q_->Atomically([&]() -> Status {
      db::ContentNode row = MORVIX_TRY(StoredRow(node, /*create=*/true));
      record.Row = MORVIX_TRY(q_->CreateContentNode(row));
      if (!record.Content.empty()) {
        MORVIX_TRY(
            q_->CreateContentPart(TextPart(record.Row.ID, record.Content)));
      }
      return {};
    }));
  }
  node.Row.ID = record.Row.ID;
  node.Row.ContentNodeTypeID = record.Row.ContentNodeTypeID;
  if (record.Row.ParentID.has_value()) {
    known_parent_ = KnownParent{.id = *record.Row.ParentID,
                                .version = q_->ContentVersion()};
  }
  // A node appended to the parent whose largest index is remembered keeps
  // that memory current.
  if (version_before.has_value() && append_.version == version_before &&
      record.Row.ParentID == append_.parent_id) {
    if (record.Row.Idx.has_value() &&
        (!append_.largest || *record.Row.Idx > *append_.largest)) {
      append_.largest = record.Row.Idx;
    }
    append_.version = q_->ContentVersion();
  }
  cache_.BeforeWrite(q_->RollbackGeneration(), outer);
  cache_.Put(record);
  return {};
}

Status ContentNodeRepository::HoldingWriteLock(
    const std::function<Status()>& fn) {
  auto lock = q_->Lock();
  const db::WriteRun run(q_->connection().get());
  if (q_->InOuterTransaction()) return fn();
  MORVIX_TRY(q_->Atomically(fn));
  // Committed: what the cache took meanwhile is stored.
  cache_.AfterCommit(q_->RollbackGeneration());
  return {};
}

Status ContentNodeRepository::InWriteSteps(const std::function<Status()>& fn) {
  auto lock = q_->Lock();
  const db::WriteRun run(q_->connection().get());
  // Nothing to begin: a transaction is open, or no other connection can
  // write the database (see db::Connection::InWriteSteps).
  if (q_->InOuterTransaction() || q_->NoOtherWriter()) {
    return fn();
  }
  Status done = q_->InWriteSteps(fn);
  // No transaction is open any more: what the cache took meanwhile is
  // stored, or was rolled back (the cache is then dropped).
  cache_.AfterCommit(q_->RollbackGeneration());
  return done;
}

Status ContentNodeRepository::Atomically(const std::function<Status()>& fn) {
  auto lock = q_->Lock();
  if (q_->InOuterTransaction()) return q_->Atomically(fn);
  return HoldingWriteLock(fn);
}

Status ContentNodeRepository::Update(const NodeRecord& node) {
  auto lock = q_->Lock();
  const bool outer = q_->InOuterTransaction();
  const int64_t id = node.Row.ID;
  NodeRecord record = node;
  MORVIX_TRY(q_->Atomically([&]() -> Status {
    if (node.Row.ParentID.has_value()) {
      // A row that is not stored is left as it is (the update changes
      // nothing); a stored one moved under another parent is checked.
      Result<std::optional<int64_t>> stored = q_->GetParentLink(id);
      if (stored.has_value() && *stored != node.Row.ParentID) {
        MORVIX_TRY(CheckMove(id, *node.Row.ParentID));
      } else if (!stored.has_value() && !Is(stored.error(), db::ErrNoRows)) {
        return Fail(stored.error());
      }
    }
    record.Row = MORVIX_TRY(StoredRow(node, /*create=*/false));
    MORVIX_TRY(q_->DeleteContentPartsByNodeID(id));
    MORVIX_TRY(q_->UpdateContentNode(record.Row));
    if (!record.Content.empty()) {
      MORVIX_TRY(q_->CreateContentPart(TextPart(id, record.Content)));
    }
    return {};
  }));
  cache_.BeforeWrite(q_->RollbackGeneration(), outer);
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
    if ((fields & model::kNodeParent) && node.Row.ParentID.has_value() &&
        node.Row.ParentID != row.ParentID) {
      MORVIX_TRY(CheckMove(id, *node.Row.ParentID));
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
    // A row that the file holds as it is already is not written again: that
    // would rewrite its indexes and check its references for nothing (a
    // write of the text alone).
    if (row != stored.Node) MORVIX_TRY(q_->UpdateContentNode(row));
    if (fields & model::kNodeContent) {
      MORVIX_TRY(q_->DeleteContentPartsByNodeID(id));
      if (!node.Content.empty()) {
        MORVIX_TRY(q_->CreateContentPart(TextPart(id, node.Content)));
      }
    }
    return {};
  }));
  cache_.BeforeWrite(q_->RollbackGeneration(), outer);
  if (!cache_.loaded()) return {};
  if (fields & model::kNodeContent) record.Content = node.Content;
  // The cache takes the fields this write set and keeps its own others: the
  // rest of the row read above is the file's, which may hold another
  // connection's commit that the cache, a snapshot, is to be without.
  if (cache_.ReplaceFields(record, fields)) return {};
  // A row the cache does not hold joins it as stored, as in Update.
  if (!(fields & model::kNodeContent)) {
    Result<std::string> content = ReadContent(id);
    if (!content.has_value()) {
      cache_.Clear();
      return {};
    }
    record.Content = std::move(*content);
  }
  cache_.Put(record);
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
  cache_.BeforeWrite(q_->RollbackGeneration(), outer);
  cache_.SetContent(node_id, std::move(content));
  return {};
}

// ---------------------------------------------------------------------------
// Reads.

Result<NodeRecord> ContentNodeRepository::GetByID(int64_t id) {
  return GetRecord(id, /*with_text=*/true, CacheRead::kSnapshot);
}

Result<NodeRecord> ContentNodeRepository::GetRowByID(int64_t id) {
  return GetRecord(id, /*with_text=*/false, CacheRead::kSnapshot);
}

Result<NodeRecord> ContentNodeRepository::GetStoredByID(int64_t id,
                                                        bool with_text) {
  return GetRecord(id, with_text, CacheRead::kFile);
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
  for (const db::ContentNodeRow& row : rows)
    nodes.push_back(RecordFromRow(row));
  return nodes;
}

Status ContentNodeRepository::ForEachNode(
    const std::function<Status(const NodeRecord&)>& fn) {
  NodeRecord record;
  return q_->EachNode([&](db::ContentNodeRow& row) -> Status {
    record.Row = row.Node;
    record.Type.swap(row.TypeName);
    return fn(record);
  });
}

Status ContentNodeRepository::ForEachContentPart(
    const std::function<Status(const model::ContentPartWithNodeID&)>& fn) {
  // The parts of one node come together; they are put in position order
  // before they are handed on.
  std::vector<db::ContentNodePart> group;
  model::ContentPartWithNodeID part;
  auto flush = [&]() -> Status {
    if (group.size() > 1) std::sort(group.begin(), group.end(), PartLess);
    for (db::ContentNodePart& row : group) {
      part.ContentNodeID = row.ContentNodeID;
      part.Position = row.Pos;
      part.Content = std::move(row.Content).value_or(std::string());
      MORVIX_TRY(fn(part));
    }
    group.clear();
    return {};
  };
  MORVIX_TRY(q_->EachContentPartByNode([&](db::ContentNodePart& row) -> Status {
    if (!group.empty() && group.front().ContentNodeID != row.ContentNodeID) {
      MORVIX_TRY(flush());
    }
    group.push_back(std::move(row));
    return {};
  }));
  return flush();
}

Result<int64_t> ContentNodeRepository::CountAll() {
  return q_->CountContentNodes();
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
