// Replacing a document's stored extraction results in one transaction:
// data exceptions, attributes and objects are deleted, then the new tree is
// written through the same rows and statements as every other writer of
// them: objects one by one (their children need their ids), attributes and
// exceptions in many-row inserts. Objects are stored as their repository
// stores them; attributes and exceptions with every value as the extraction
// made it (an extracted empty text stays '', an exception copied from a
// content exception keeps the zero time and its empty closing comment), so
// that "extracted empty" and "no value" read back apart.
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/errors.h"
#include "db/queries/extraction.h"
#include "logging/logger.h"
#include "model/data_object_repositories.h"
#include "model/exception_repositories.h"
#include "model/repository_manager.h"
#include "service/extraction/engine_impl.h"

namespace morvix::service::extraction {
namespace {

Status InsertAttributes(db::ExtractionQueries& q,
                        const std::vector<db::DataAttribute*>& attributes) {
  return WrapError(q.InsertDataAttributes(attributes),
                   "batch insert attributes failed");
}

Status InsertExceptions(db::ExtractionQueries& q,
                        const std::vector<db::DataException*>& exceptions) {
  return WrapError(q.InsertDataExceptions(exceptions),
                   "batch insert exceptions failed");
}

Status DeleteExisting(model::RepositoryManager& repos) {
  logging::Debug(
      "Deleting existing data objects before saving new extraction results");
  MORVIX_TRY_WRAP(repos.DataExceptions().DeleteAll(),
                  "failed to delete data exceptions");
  MORVIX_TRY_WRAP(repos.DataAttributes().DeleteAll(),
                  "failed to delete data attributes");
  MORVIX_TRY_WRAP(repos.DataObjects().DeleteAll(),
                  "failed to delete data objects");
  logging::Debug("Deleted existing data objects successfully");
  return {};
}

// Depth first, each object before its children; an object met again (it
// cannot be, once attached under one parent) is not written twice. The
// objects go first, one by one (each child needs its parent's id), then the
// attributes of all of them and then the exceptions, each in the order of
// their objects, so they get the ids they would get object by object.
Status SaveObjects(db::ExtractionQueries& q,
                   const std::vector<DataObjectPtr>& roots) {
  std::vector<DataObjectPtr> stack(roots.rbegin(), roots.rend());
  std::unordered_set<const model::DataObject*> saved;
  std::vector<model::DataObject*> order;
  while (!stack.empty()) {
    DataObjectPtr object = std::move(stack.back());
    stack.pop_back();
    if (object == nullptr || !saved.insert(object.get()).second) continue;
    MORVIX_TRY_WRAP(q.InsertDataObject(*object),
                    "failed to save data object " + object->Uuid.value_or(""));
    order.push_back(object.get());
    for (const auto& child : object->Children) {
      if (child != nullptr) child->ParentID = object->ID;
    }
    for (auto it = object->Children.rbegin(); it != object->Children.rend();
         ++it) {
      stack.push_back(*it);
    }
  }

  std::vector<db::DataAttribute*> attributes;
  std::unordered_set<const model::DataAttribute*> listed;
  for (model::DataObject* object : order) {
    for (const auto& a : object->Attributes) {
      if (a == nullptr || a->ID != 0 || !listed.insert(a.get()).second) {
        continue;
      }
      a->DataObjectID = object->ID;
      attributes.push_back(a.get());
    }
  }
  MORVIX_TRY_WRAP(InsertAttributes(q, attributes),
                  "failed to batch save attributes");

  std::vector<db::DataException*> exceptions;
  for (model::DataObject* object : order) {
    for (auto& e : object->DataExceptions) {
      e.DataObjectID = object->ID;
      exceptions.push_back(&e);
    }
    for (const auto& a : object->Attributes) {
      if (a == nullptr || a->ID == 0) continue;
      for (auto& e : a->DataExceptions) {
        e.DataAttributeID = a->ID;
        e.DataObjectID = object->ID;
        exceptions.push_back(&e);
      }
    }
  }
  MORVIX_TRY_WRAP(InsertExceptions(q, exceptions),
                  "failed to batch save exceptions");
  return {};
}

}  // namespace

Status ExtractionEngine::Impl::SaveResults(
    const std::vector<DataObjectPtr>& roots) {
  model::RepositoryManagerPtr repos = document_->GetRepos();
  std::shared_ptr<db::Connection> conn = document_->GetConnection();
  if (repos == nullptr || conn == nullptr) {
    return Fail(Error("no repository manager available"));
  }
  // Every statement from BEGIN to COMMIT runs on this connection, and no
  // other thread's statement comes between them. The run's taxonomies and
  // its results are one write of the file: another run's never come
  // between them, and a file another connection holds fails the run with
  // nothing stored.
  auto hold = conn->Lock();
  MORVIX_TRY_WRAP(conn->BeginImmediate(), "failed to begin transaction");
  // Every way out but the commit rolls back: a failed commit, or an
  // exception (running out of memory).
  db::RollbackOnExit rollback(*conn);
  // A taxonomy step that failed is only logged, unless the database itself
  // failed (an I/O error, a full disk, memory): the run then stores
  // nothing, rather than its results without its taxonomies (an error that
  // ended the transaction took what it wrote away already).
  if (Status persisted = PersistTaxonomies(*repos, *conn);
      !persisted && (conn->EndedBy().has_value() ||
                     db::IsStorageFailure(persisted.error()))) {
    return WrapError(std::move(persisted), "failed to persist taxonomies");
  }
  // A failed delete or save undoes the results only (a savepoint): the
  // stored results stay as before the run, the taxonomies replaced.
  db::ExtractionQueries q(conn.get());
  Status results = conn->InWriteTransaction([&]() -> Status {
    MORVIX_TRY_WRAP(DeleteExisting(*repos),
                    "failed to delete existing data objects");
    MORVIX_TRY_WRAP(SaveObjects(q, roots), "failed to save data objects");
    return {};
  });
  Status committed = conn->Commit();
  if (!committed) {
    if (!results) return results;
    return WrapError(std::move(committed), "failed to commit transaction");
  }
  rollback.Dismiss();
  return results;
}

}  // namespace morvix::service::extraction
