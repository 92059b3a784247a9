// Work on a document's database as a whole: exclusive access for the
// document service's saving and export, closing, and transactions.
#include <memory>
#include <utility>

#include "common/file_ops.h"
#include "db/connection.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/metadata.h"
#include "model/node_repositories.h"
#include "model/review_lists.h"

namespace morvix::model {
namespace {

bool NamesFile(const std::string& path) {
  return !path.empty() && path != ":memory:";
}

// Runs a step of closing; one that runs out of memory is given up, so that
// the steps after it still run.
template <typename Step>
void CloseStep(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

Status Document::WithExclusiveAccess(
    const std::function<Status(const ExclusiveAccess&)>& work) {
  return WithRepos(
      kWrite, [&](RepositoryManager&) { return work(ExclusiveAccess(*this)); });
}

Status Document::Close() {
  auto guard = lock_->Write();
  if (IsClosed()) return {};
  CloseUnlocked();
  return {};
}

void Document::CloseUnlocked() noexcept {
  closed_.store(true, std::memory_order_release);
  lock_->MarkDocumentClosed();
  CloseStep([&] { ClearLabellingCachesLocked(); });
  // Closing rolls an open transaction back.
  CloseStep([&] { RestoreTransactionStartLocked(); });
  // A working copy deleted on close (or a database in memory) keeps no
  // statistics; a file kept gets them refreshed within a bounded amount of
  // work, so that closing a large document stays cheap.
  if (NamesFile(mrvx_path_) && !delete_on_close_) {
    CloseStep([&] {
      (void)db_->ExecScript("PRAGMA analysis_limit = 400; PRAGMA optimize");
    });
  }
  bool closed = false;
  if (closer_) {
    CloseStep([&] {
      (void)closer_();
      closed = true;
    });
  }
  // Without a closer, or when it ran out of memory on its way, the
  // connection is closed here (SQLite rolls back what is still open).
  if (!closed) CloseStep([&] { (void)db_->Close(); });
  if (delete_on_close_ && NamesFile(mrvx_path_)) {
    fileops::RemoveQuietly(mrvx_path_);
  }
}

struct Document::TransactionStart {
  DocumentMetadata metadata;
  bool metadata_loaded = false;
  std::shared_ptr<ReviewLists> review_lists;
  ContentNodePtr content_node;
  // The connection's own change count once the transaction began: a
  // rollback that finds it unchanged undid nothing.
  uint64_t changes = 0;
};

std::shared_ptr<Document::TransactionStart>
Document::CopyTransactionStartLocked() const {
  auto start = std::make_shared<TransactionStart>();
  start->metadata = *metadata_;
  start->metadata_loaded = metadata_loaded_;
  if (review_lists_ != nullptr) {
    start->review_lists = std::make_shared<ReviewLists>(*review_lists_);
  }
  start->content_node = content_node_;
  return start;
}

void Document::RestoreTransactionStartLocked() {
  if (transaction_start_ == nullptr) return;
  *metadata_ = std::move(transaction_start_->metadata);
  metadata_loaded_ = transaction_start_->metadata_loaded;
  review_lists_ = std::move(transaction_start_->review_lists);
  content_node_ = std::move(transaction_start_->content_node);
  const bool wrote = db_->OwnChangeCount() != transaction_start_->changes;
  transaction_start_.reset();
  lock_->TransactionRolledBack(wrote);
  // Read under the shared lock by other operations: never left stale.
  if (content_node_ != nullptr) (void)content_node_->CatchUpLocked();
}

Status Document::BeginTransaction() {
  return WithRepos(kWrite, [&](RepositoryManager&) -> Status {
    // A transaction that an error ended is the host's to end, with its
    // commit or rollback: until then the connection refuses the begin, and
    // the document keeps what it holds in memory for that end to put back.
    if (transaction_start_ != nullptr && !db_->InTransaction() &&
        !db_->EndedBy().has_value()) {
      RestoreTransactionStartLocked();
    }
    // Taken first: once the transaction is open nothing may fail before it
    // is kept. A begin that is refused keeps the open transaction's.
    std::shared_ptr<TransactionStart> start = CopyTransactionStartLocked();
    MORVIX_TRY(db_->BeginImmediate());
    start->changes = db_->OwnChangeCount();
    transaction_start_ = std::move(start);
    lock_->TransactionBegun();
    return {};
  });
}

Status Document::CommitTransaction() {
  return WithRepos(kWrite, [&](RepositoryManager&) -> Status {
    Status committed = db_->Commit();
    if (committed) {
      transaction_start_.reset();
      lock_->TransactionCommitted();
    } else if (!db_->InTransaction()) {
      // SQLite rolled the transaction back itself.
      RestoreTransactionStartLocked();
    }
    return committed;
  });
}

Status Document::RollbackTransaction() {
  return WithRepos(kWrite, [&](RepositoryManager&) -> Status {
    Status rolled_back = db_->Rollback();
    // Also when SQLite had ended the transaction already: what was written
    // in it is gone either way.
    if (!db_->InTransaction()) RestoreTransactionStartLocked();
    return rolled_back;
  });
}

}  // namespace morvix::model
