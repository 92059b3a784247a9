// A node object and its stored row across rollbacks of the host's
// transaction: where a node learns whether what it holds is still what the
// database holds. Every id a call reads or writes the database by comes from
// ContentNode::RowLocked, and every operation on a node begins with
// ReadLock or WriteLock; RowLocked and ReadLock are inline in
// content_node.h (the field getters take ReadLock, and pay only a check of
// the epoch), the rest is here.
//
// The rule:
// - A node object keeps the lock's epoch at which it last read or wrote its
//   row. When a rollback came since, its next operation (under the lock held
//   exclusively) first brings it up to date, so a rollback changes what a
//   node answers only where it undid something:
//   - a node whose row a rolled-back transaction wrote (changed, deleted or
//     replaced the parts of, through any handle; the lock learns the rows
//     from the node writer) reads its row again and takes it whole; a write
//     that replaces its text (SetContent) reads the row without the text,
//     and the text only when that write fails;
//   - any other node holds what the database holds again and keeps it all,
//     the fields it changed in memory only and has not written (its type
//     and index) included, which no rollback undid: only a change of type
//     whose type the rollback took away (created inside the transaction)
//     goes, and the node reads the stored type again.
// - A node whose row the rolled-back transaction created is gone: the next
//   node stored may take its id, so its id never reaches the open database
//   again. Reads through it answer as for a deleted node (the caller gets
//   no id to read by); writes of its own row, and placing a node under it,
//   are refused. Once its document is closed it fails as every node of a
//   closed document does.
// - A node whose row is missing for any other reason (deleted through
//   another handle) is what it was before the rollback: a deleted node.
//   Lists that name a gone node (the children to delete or to keep) pass
//   it over, as they pass over a deleted node that is no child. Where the
//   rolled-back transaction changed its row (or took away the type of its
//   change in memory) and the row was deleted before the node read it
//   again, the node takes what the row held before that transaction, as
//   the lock kept it (DocumentLock::KeepBeforeChange): never a value of
//   the rolled-back transaction.
// - Inside a write section (the document's write lock) the row is read
//   again from the file, as everything such a section reads; elsewhere as
//   the node's reads take it (from the labelling snapshot while loaded).
// - A write of the node's own fields brings the node up to date before it
//   changes a field, and fails where it cannot: a failed write then puts
//   back what is stored. RowFreshness (node_row_state.h) holds what the
//   node knows; only this file and the writes named above change it.
//
// Where the rule is applied, so that every row id can be found from here:
// - StoredRow (node_row_state.h) is the only way to an id: Read(), Parent(),
//   Write() and Hold(), and Stored() for "was it ever stored?". The tree
//   reads and edits (content_tree.cc), the annotations, features, boxes
//   and parts, the dictionary, and SortByDocumentOrderWithRepo all take it.
// - A few calls hand the node's whole record on once RowLocked has said it
//   names a row: the children's read (for its mark of a node without
//   children), a selection's start, the dictionary's first entry (its own
//   fields), and the writes of the node's own row, once Write() accepted
//   it: WriteBackLocked and WritePlaceLocked (UpdateFields takes the fields
//   with the id) and StoreLocked (the new row names the parent the record
//   holds). The record's id and parent are then the row's.
// - Relatives just read (the children of DeleteChildren and AdoptChildren,
//   the nodes of a selection) are no gone nodes: their records came from
//   the database within the same operation.
// - The document's held root is read and written as any node: through
//   RowLocked (Document::SelectLocked, the JSON export and the import's
//   placeholder). The document's read guard brings it up to date first, as
//   a node's own read guard does (Document::ReadLockOneStatement), and a
//   rollback brings it up to date itself (RestoreTransactionStartLocked).
// - DocumentService::CreateDocumentFromText takes the new root's id from its
//   record (GetRecord): the document is not handed to the host yet, so no
//   transaction of the host's can have been rolled back under it.
#include <utility>

#include "db/errors.h"
#include "model/content_node.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_repositories.h"

namespace morvix::model {

void ContentNode::CatchUpForRead(ReadGuard& guard) const {
  guard.ToExclusive();
  (void)CatchUpLocked();
  ReadTextLocked();
  if (!StaleLocked()) guard.ToShared();
}

DocumentLock::WriteGuard ContentNode::WriteLock() const {
  if (lock_ == nullptr) return {};
  DocumentLock::WriteGuard guard = lock_->Write();
  (void)CatchUpLocked();
  return guard;
}

DocumentLock::WriteGuard ContentNode::WriteLockReplacingText() const {
  if (lock_ == nullptr) return {};
  DocumentLock::WriteGuard guard = lock_->Write();
  (void)CatchUpLocked(/*with_text=*/false);
  return guard;
}

namespace {

// The node's row as a catch-up reads it: inside a write section from the
// file (what the write works from), else as the node's reads take it.
Result<NodeRecord> ReadRow(NodeNavigator& nav, const DocumentLock& lock,
                           int64_t id, bool with_text) {
  if (lock.Writing()) return nav.GetStoredByID(id, with_text);
  return nav.GetByID(id);
}

}  // namespace

void ContentNode::ReadTextLocked() const {
  if (!fresh_.text_unread()) return;
  if (!lock_->DocumentClosed() && links().repos != nullptr) {
    Result<NodeRecord> stored =
        ReadRow(links().repos->Navigation(), *lock_, record_.Row.ID, true);
    if (stored.has_value()) {
      record_.Content = std::move(stored->Content);
    } else if (!Is(stored.error(), ErrNotFound)) {
      return;  // read again next time
    } else if (const NodeRecord* before =
                   lock_->HeldBefore(fresh_.epoch(), record_.Row.ID)) {
      // Deleted since: never the text of a rolled-back write.
      record_.Content = before->Content;
    }
  }
  fresh_.SetTextUnread(false);
}

Status ContentNode::RefreshLocked(bool with_text) const {
  const uint64_t now = lock_->Epoch();
  const uint64_t epoch = fresh_.epoch();
  if (fresh_.gone() || lock_->DocumentClosed() || links().repos == nullptr) {
    fresh_.ReadAt(now);
    return {};
  }
  const int64_t id = record_.Row.ID;
  const std::optional<int64_t>& parent = record_.Row.ParentID;
  if (id == 0) {
    // Not stored: gone with a parent created by the rolled-back transaction.
    if (parent.has_value() && lock_->CreatedAndRolledBack(epoch, *parent)) {
      fresh_.Gone(/*parent_gone=*/false);
    }
    fresh_.ReadAt(now);
    return {};
  }
  if (lock_->CreatedAndRolledBack(epoch, id)) {
    fresh_.Gone(parent.has_value() &&
                lock_->CreatedAndRolledBack(epoch, *parent));
    fresh_.ReadAt(now);
    return {};
  }
  // The fields changed in memory only stay, unless a rolled-back
  // transaction wrote the row (the object then takes what the database
  // holds, as after any write) or created the type such a change names.
  const bool written = lock_->WrittenAndRolledBack(epoch, id);
  const NodeFieldSet unwritten = fresh_.unwritten();
  NodeFieldSet kept = written ? 0 : unwritten;
  if (kept & kNodeType) {
    Result<std::optional<db::ContentNodeType>> type =
        links().repos->ContentNodeTypes().Find(record_.Type);
    if (!type.has_value()) return Fail(type.error());  // read again next time
    if (type->has_value()) {
      record_.Row.ContentNodeTypeID = (*type)->ID;
    } else {
      kept &= ~NodeFieldSet{kNodeType};
    }
  }
  if (!written && kept == unwritten) {
    // The row is as the object last knew it.
    fresh_.ReadAt(now);
    return {};
  }
  Result<NodeRecord> stored =
      ReadRow(links().repos->Navigation(), *lock_, id, with_text);
  if (stored.has_value()) {
    if (kept & kNodeIndex) stored->Row.Idx = record_.Row.Idx;
    if (!with_text) stored->Content = std::move(record_.Content);
    record_ = std::move(*stored);
    fresh_.SetUnwritten(kept);
    fresh_.SetTextUnread(!with_text);
  } else if (!Is(stored.error(), ErrNotFound)) {
    // Read again next time.
    return Fail(stored.error());
  } else if (const NodeRecord* before = lock_->HeldBefore(epoch, id)) {
    // Deleted since the rollback: what the object holds of what the rollback
    // took away goes, for what the row held before the transaction changed
    // it (a value of the rolled-back transaction is never answered).
    if (written) {
      record_ = *before;
      fresh_.SetUnwritten(0);
    } else {
      record_.Type = before->Type;
      record_.Row.ContentNodeTypeID = before->Row.ContentNodeTypeID;
      fresh_.SetUnwritten(kept);
    }
  }
  // Otherwise a row deleted before the transaction stays deleted: the node
  // keeps what it holds, as it would without the rollback.
  fresh_.ReadAt(now);
  return {};
}

void ContentNode::KeepBeforeChangeLocked() const {
  if (lock_ == nullptr || record_.Row.ID == 0 || fresh_.gone()) return;
  lock_->KeepBeforeChange(record_, !fresh_.text_unread());
}

Result<int64_t> StoredRow::Write() const {
  if (!gone_) return id_;
  if (id_ == 0) return Fail(ParentNotStored(parent_.value_or(0)));
  return Fail(db::ErrNoRows);
}

Result<int64_t> StoredRow::Hold() const {
  if (!gone_) return id_;
  return Fail(ParentNotStored(id_ != 0 ? id_ : parent_.value_or(0)));
}

Status ContentNode::CreateRowLocked(NodeWriter& writes, NodeRecord& record,
                                    DocumentLock* lock) {
  if (lock != nullptr) lock->ExpectNodeCreated();
  MORVIX_TRY(writes.Create(record));
  if (lock != nullptr) lock->NodeCreated(record.Row.ID);
  return {};
}

Result<int64_t> ContentNode::StoreLocked() {
  MORVIX_TRY(NeedsRepositoriesLocked());
  MORVIX_TRY(WriteRowLocked());
  MORVIX_TRY(CreateRowLocked(links().repos->NodeWrites(), record_, lock_));
  fresh_.Created(EpochOf(lock_));
  return record_.Row.ID;
}

Result<int64_t> ContentNode::StoreIfNewLocked(const char* context) {
  const StoredRow row = RowLocked();
  if (!row.Stored()) return WrapError(StoreLocked(), context);
  return row.Write();
}

}  // namespace morvix::model
