/*
 * Passes data exceptions and content exceptions straight between callers and the query adapter.
 * The rows already have the model's types, so lists and lookups return the adapter's result
 * unchanged, and only unsigned ids are converted on the way in. Content exceptions can also be
 * changed as a group through Transaction.
 */
#include "storage/exception_repository.h"

#include <utility>

#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

// ---------------------------------------------------------------------------
// Data exceptions

Result<std::vector<model::DataException>> DataExceptionRepository::FindAll() {
  return q_->ListAllDataExceptions();
}

Status DataExceptionRepository::Create(model::DataException& exception) {
  // The ID is assigned only after a successful insert; on an error the caller's record is left
  // untouched.
  exception.ID = MORVIX_TRY(q_->CreateDataException(exception)).ID;
  return {};
}

Status DataExceptionRepository::Delete(uint64_t id) {
  return q_->DeleteDataException(IdToDb(id));
}

Status DataExceptionRepository::DeleteAll() {
  return q_->DeleteAllDataExceptions();
}

// ---------------------------------------------------------------------------
// Content exceptions

Result<model::ContentException> ContentExceptionRepository::GetByID(
    uint64_t id) {
  // A missing row is not turned into an empty result here: the adapter's error goes to the caller.
  return q_->GetContentExceptionByID(IdToDb(id));
}

Result<std::vector<model::ContentException>>
ContentExceptionRepository::FindAll() {
  return q_->ListAllContentExceptions();
}

Result<std::vector<model::ContentException>>
ContentExceptionRepository::FindOpen() {
  return q_->ListOpenContentExceptions();
}

Result<int64_t> ContentExceptionRepository::Count() {
  return q_->CountContentExceptions();
}

Status ContentExceptionRepository::Create(model::ContentException& exception) {
  exception.ID = MORVIX_TRY(q_->CreateContentException(exception)).ID;
  return {};
}

Status ContentExceptionRepository::Update(
    const model::ContentException& exception) {
  return q_->UpdateContentException(exception);
}

Status ContentExceptionRepository::Delete(uint64_t id) {
  return q_->DeleteContentException(IdToDb(id));
}

Status ContentExceptionRepository::DeleteAll() {
  return q_->DeleteAllContentExceptions();
}

Status ContentExceptionRepository::Transaction(
    const std::function<Status(model::ContentExceptionRepository&)>& unit) {
  // The unit receives this same repository, so its calls run on the same adapter that opened the
  // atomic section. The status it returns is handed to Atomically, so a unit must return its
  // failures rather than swallow them.
  return q_->Atomically([&]() -> Status { return unit(*this); });
}

}  // namespace morvix::storage
