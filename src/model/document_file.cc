// Work on a document's database as a whole: exclusive access for the
// document service's saving and export, closing, and transactions.
#include "common/file_ops.h"
#include "db/connection.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_repositories.h"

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

Status Document::RunTransactionStatement(std::string_view sql) {
  return WithRepos(kWrite,
                   [&](RepositoryManager&) { return db_->ExecScript(sql); });
}

Status Document::BeginTransaction() {
  return RunTransactionStatement("BEGIN IMMEDIATE");
}
Status Document::CommitTransaction() {
  return RunTransactionStatement("COMMIT");
}
Status Document::RollbackTransaction() {
  return RunTransactionStatement("ROLLBACK");
}

}  // namespace morvix::model
