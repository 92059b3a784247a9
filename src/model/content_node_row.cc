// A node object and its stored row across rollbacks of the host's
// transaction: where a node learns whether what it holds is still what the
// database holds. Every id a call reads or writes the database by comes from
// ContentNode::RowLocked, and every operation on a node begins with
// ReadLock or WriteLock; RowLocked and ReadLock are inline in
// content_node.h (the field getters take ReadLock, and pay only a check of
// the epoch), the rest is here.
//
// The rule (a rollback keeps nothing per row):
// - A node object keeps the lock's epoch at which it last read its row or
//   changed its fields (DocumentLock::Epoch, odd while the host's
//   transaction is open). One that did either inside a transaction, where a
//   rollback that undid a write came since, may hold what the rollback took
//   away: its next operation (under the lock held exclusively) first reads
//   the row again and takes it whole, but for the type and index it changed
//   in memory only and has not written, which it keeps (the type unless the
//   rollback took it away, a type created inside the transaction; then the
//   latest type it held before that is still stored, see KeptTypes). A write
//   that replaces its text (SetContent) reads the row without the text, and
//   the text only when that write fails. An object that read its row before
//   the transaction and changed nothing in it holds nothing the rollback
//   undid, and reads nothing again.
// - A row that is gone when read again (deleted through any handle or
//   connection) makes the node gone, and the object forgets what it held of
//   it: a failed write brings back nothing it forgot.
// - A node whose row the rolled-back transaction created is gone, without
//   reading it: the next node stored may take its id, so its id never
//   reaches the open database again. The object learns it from the mark of
//   the transaction it shares with the other objects of rows that
//   transaction created (model/transaction_mark.h), which it took as it
//   read or stored the row; a node not stored takes its parent's.
// - A gone node's handle answers as an unknown handle, also once its
//   document is closed. Every operation on a gone node fails with
//   ErrNodeGone, found by the operation's own guard (ReadLock, WriteLock)
//   under the lock it then works under, so that a rollback that lands
//   between the C interface's look-up and the operation is seen; so does
//   an operation that names it as another node (a child to place or
//   remove, a parent to move under, a node to adopt or tag, a document's
//   root: StoredRow::Write and Hold). The C interface answers both as for
//   an unknown handle of that argument. The getters of the object's own
//   fields (FieldsLock) answer what it holds, nothing for a gone node; reads
//   that name it as another node answer as for a deleted node (the caller
//   gets no id to read by), and lists that name it (the children to delete
//   or to keep) pass it over, as they pass over a deleted node that is no
//   child.
// - A node that must read its row again once its document is closed (the
//   close rolled the transaction back, or a rollback came before it) can
//   read nothing: it is gone.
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
#include <algorithm>
#include <memory>
#include <utility>

#include "common/rule_check.h"
#include "db/errors.h"
#include "model/content_node.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_repositories.h"

namespace morvix::model {

void ContentNode::CatchUpForRead(ReadGuard& guard) const {
  // Going back to the shared lock lets it go for a moment, and a rollback
  // may come in between: the node is then caught up again, so that no read
  // goes on under the shared lock with a node that must change (two readers
  // would write it at once).
  do {
    guard.ToExclusive();
    (void)CatchUpLocked();
    ReadTextLocked();
    if (StaleLocked()) return;  // a read failed: go on holding it exclusively
    guard.ToShared();
  } while (StaleLocked());
}

Status ContentNode::SettleForRead(ReadGuard& guard) const {
  if (StaleLocked()) CatchUpForRead(guard);
  return PresentLocked();
}

Result<DocumentLock::WriteGuard> ContentNode::WriteLock() const {
  if (lock_ == nullptr) return WriteGuard();
  WriteGuard guard = lock_->Write();
  (void)CatchUpLocked();
  MORVIX_TRY(PresentLocked());
  return guard;
}

Result<DocumentLock::WriteGuard> ContentNode::WriteLockReplacingText() const {
  if (lock_ == nullptr) return WriteGuard();
  WriteGuard guard = lock_->Write();
  (void)CatchUpLocked(/*with_text=*/false);
  MORVIX_TRY(PresentLocked());
  return guard;
}

bool ContentNode::KnownGone() const {
  auto guard = DocumentLock::ReadOneStatement(lock_);
  return !PresentLocked().has_value();
}

namespace {

// The node's row as a catch-up reads it: inside a write section from the
// file (what the write works from), else as the node's reads take it;
// without its text (`Content` may be empty) unless `with_text`.
Result<NodeRecord> ReadRow(NodeNavigator& nav, const DocumentLock& lock,
                           int64_t id, bool with_text) {
  if (lock.Writing()) return nav.GetStoredByID(id, with_text);
  return with_text ? nav.GetByID(id) : nav.GetRowByID(id);
}

}  // namespace

void ContentNode::ChangesRecordLocked() const {
  if constexpr (kCheckRules) {
    if (!lock_->HeldExclusively()) {
      RuleBroken(
          "a node object's record changes only under its document's lock "
          "held exclusively");
    }
  }
}

void ContentNode::ReadTextLocked() const {
  if (!fresh_.text_unread()) return;
  ChangesRecordLocked();
  if (!lock_->DocumentClosed() && links().repos != nullptr) {
    Result<NodeRecord> stored =
        ReadRow(links().repos->Navigation(), *lock_, record_.Row.ID, true);
    if (stored.has_value()) {
      record_.Content = std::move(stored->Content);
    } else if (Is(stored.error(), ErrNotFound)) {
      // Deleted since it was read without its text.
      GoneLocked(/*parent_gone=*/false);
    } else {
      return;  // read again next time
    }
    // A text read inside the host's transaction is one a rollback may take
    // away.
    ChangingLocked();
  }
  fresh_.SetTextUnread(false);
}

StoredRow ContentNode::RowLocked() const {
  (void)CatchUpLocked();
  StoredRow row;
  row.id_ = record_.Row.ID;
  row.parent_ = record_.Row.ParentID;
  // Once the document is closed its database answers every call with an
  // error and keeps no row in memory: a gone node's id is then named as
  // any node's, and fails as any node's does.
  if (fresh_.gone() && !lock_->DocumentClosed()) {
    row.gone_ = true;
    row.parent_gone_ = fresh_.parent_gone();
  }
  return row;
}

void ContentNode::ChangingLocked() const {
  // Inside the host's transaction, a rollback then makes it read its row
  // again.
  if (lock_ != nullptr && !lock_->RolledBackSince(fresh_.epoch())) {
    fresh_.ReadAt(lock_->Epoch());
  }
}

void ContentNode::GoneLocked(bool parent_gone) const {
  // Only the id stays.
  NodeRecord forgotten;
  forgotten.Row.ID = record_.Row.ID;
  record_ = std::move(forgotten);
  fresh_.SetUnwritten(0);
  fresh_.SetTextUnread(false);
  fresh_.Gone(parent_gone);
  made_in_.Reset();
}

Status ContentNode::RefreshLocked(bool with_text) const {
  ChangesRecordLocked();
  const uint64_t now = lock_->Epoch();
  // Up to date from here on, whatever the way out (a read that fails
  // returns before this and is tried again).
  auto read_now = [&] {
    fresh_.ReadAt(now);
    return Status();
  };
  auto gone = [&](bool parent_gone) {
    GoneLocked(parent_gone);
    return read_now();
  };
  if (fresh_.gone() || links().repos == nullptr) return read_now();
  const int64_t id = record_.Row.ID;
  // Rolled back by the close, or before it: the row can no longer be read,
  // and what the object holds of it may be what was undone.
  if (lock_->DocumentClosed() && id != 0) return gone(false);
  if (made_in_) {
    const TransactionMark::State state = made_in_->state();
    if (state == TransactionMark::State::kRolledBack) {
      if (id != 0) {
        const std::optional<int64_t>& parent = record_.Row.ParentID;
        return gone(parent.has_value() && *parent >= made_in_->first_created());
      }
      // Not stored, under a parent the transaction created: what it holds
      // is its own, but it can no longer be stored there
      // (ErrParentNotStored).
      fresh_.Gone(/*parent_gone=*/false);
      made_in_.Reset();
      return read_now();
    }
    if (state == TransactionMark::State::kCommitted) made_in_.Reset();
  }
  // Not stored: all it holds is its own.
  if (id == 0) return read_now();
  // The type and index changed in memory only stay; the type only where it
  // is still stored (else an earlier one it held, see KeptTypes).
  NodeFieldSet kept = fresh_.unwritten();
  std::optional<db::ContentNodeType> type;
  if (kept & kNodeType) {
    type = MORVIX_TRY(KeptTypeLocked());
    if (!type.has_value()) kept &= ~NodeFieldSet{kNodeType};
  }
  Result<NodeRecord> stored =
      ReadRow(links().repos->Navigation(), *lock_, id, with_text);
  if (!stored.has_value()) {
    if (!Is(stored.error(), ErrNotFound)) return Fail(stored.error());
    return gone(false);
  }
  if (kept & kNodeIndex) stored->Row.Idx = record_.Row.Idx;
  if (kept & kNodeType) {
    stored->Type = std::move(type->Name);
    stored->Row.ContentNodeTypeID = type->ID;
  }
  // Without its text, the record holds none until it is read.
  if (!with_text) stored->Content = SharedText();
  record_ = std::move(*stored);
  fresh_.SetUnwritten(kept);
  fresh_.SetTextUnread(!with_text);
  // The type it keeps is stored: no rollback takes it away any more.
  if (made_in_.kept_types() != nullptr) made_in_.Reset();
  return read_now();
}

Result<std::optional<db::ContentNodeType>> ContentNode::KeptTypeLocked() const {
  ContentNodeTypeRepository& types = links().repos->ContentNodeTypes();
  std::optional<db::ContentNodeType> type =
      MORVIX_TRY(types.Find(record_.Type));
  if (const KeptTypes* before = made_in_.kept_types()) {
    for (auto name = before->names.rbegin();
         !type.has_value() && name != before->names.rend(); ++name) {
      type = MORVIX_TRY(types.Find(*name));
    }
  }
  return type;
}

void ContentNode::KeepTypeLocked() {
  // Outside the host's transaction the type set now is stored for good.
  if (lock_ == nullptr || (lock_->Epoch() & 1) == 0) {
    if (made_in_.kept_types() != nullptr) made_in_.Reset();
    return;
  }
  // A node whose row the open transaction created goes whole with its
  // rollback (one of a committed transaction's learns it here).
  if (made_in_) {
    if (made_in_->state() != TransactionMark::State::kCommitted) return;
    made_in_.Reset();
  }
  if ((fresh_.unwritten() & kNodeType) == 0) return;
  KeptTypes* kept = made_in_.kept_types();
  if (kept == nullptr) {
    made_in_.Keep(std::make_unique<KeptTypes>());
    kept = made_in_.kept_types();
  }
  kept->names.push_back(record_.Type);
  const auto last = kept->names.end() - 1;
  kept->names.erase(std::remove(kept->names.begin(), last, *last), last);
}

Status ContentNode::CheckPresentSlow(bool replacing_text) const {
  ReadGuard guard(lock_);
  if (lock_->RolledBackSince(fresh_.epoch())) {
    guard.ToExclusive();
    MORVIX_TRY(CatchUpLocked(/*with_text=*/!replacing_text));
  }
  // A node not stored is its own: it fails only where it would be stored.
  return PresentLocked();
}

void ContentNode::CreatedLocked() {
  fresh_.Created(EpochOf(lock_));
  made_in_ = MarkOf(lock_, record_);
}

Result<int64_t> StoredRow::Write() const {
  if (!gone_) return id_;
  if (id_ == 0) return Fail(ParentNotStored(parent_.value_or(0)));
  return Fail(ErrNodeGone);
}

Result<int64_t> StoredRow::Hold() const {
  if (!gone_) return id_;
  if (id_ == 0) return Fail(ParentNotStored(parent_.value_or(0)));
  return Fail(ErrNodeGone);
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
  CreatedLocked();
  return record_.Row.ID;
}

Result<int64_t> ContentNode::StoreIfNewLocked(const char* context) {
  const StoredRow row = RowLocked();
  if (!row.Stored()) return WrapError(StoreLocked(), context);
  return row.Write();
}

}  // namespace morvix::model
