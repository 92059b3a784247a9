#include "storage/exception_repository.h"

#include <utility>

#include "storage/converters.h"

namespace morvix::storage {

db::DataException DataExceptionFromDomain(const model::DataException& e) {
  db::DataException row;
  row.ID = IdToDb(e.ID);
  row.Uuid = TextToDb(e.Uuid);
  if (e.DataObjectID != 0) row.DataObjectID = IdToDb(e.DataObjectID);
  row.DataAttributeID = OptIdToDb(e.DataAttributeID);
  row.ExceptionType = TextToDb(e.ExceptionType);
  row.Message = TextToDb(e.Message);
  row.Path = OptTextToDb(e.Path);
  row.Severity = TextToDb(e.Severity);
  row.Open = BoolToDb(e.Open);
  row.ExceptionDetails = TextToDb(e.ExceptionDetails);
  row.ClosingComment = TextToDb(e.ClosingComment);
  row.CreatedOn = TimeToDb(e.CreatedOn);
  row.UpdatedOn = TimeToDb(e.UpdatedOn);
  return row;
}

model::DataException DataExceptionToDomain(const db::DataException& row) {
  model::DataException e;
  e.ID = IdFromDb(row.ID);
  e.Uuid = TextFromDb(row.Uuid);
  e.Message = TextFromDb(row.Message);
  e.ExceptionDetails = TextFromDb(row.ExceptionDetails);
  e.ExceptionType = TextFromDb(row.ExceptionType);
  e.Severity = TextFromDb(row.Severity);
  e.Path = row.Path;
  e.ClosingComment = TextFromDb(row.ClosingComment);
  e.Open = BoolFromDb(row.Open);
  e.DataObjectID = IdFromDb(row.DataObjectID.value_or(0));
  e.DataAttributeID = OptIdFromDb(row.DataAttributeID);
  e.CreatedOn = TimeFromDb(row.CreatedOn);
  e.UpdatedOn = TimeFromDb(row.UpdatedOn);
  return e;
}

db::ContentException ContentExceptionFromDomain(
    const model::ContentException& e) {
  db::ContentException row;
  row.ID = IdToDb(e.ID);
  row.NodeUuid = TextToDb(e.NodeUuid);
  row.ExceptionType = TextToDb(e.ExceptionType);
  row.ExceptionTypeID = TextToDb(e.ExceptionTypeID);
  row.Message = TextToDb(e.Message);
  row.Severity = TextToDb(e.Severity);
  row.Open = BoolToDb(e.Open);
  row.Tag = OptTextToDb(e.Tag);
  row.GroupUuid = OptTextToDb(e.GroupUuid);
  row.TagUuid = OptTextToDb(e.TagUuid);
  row.ExceptionDetails = TextToDb(e.ExceptionDetails);
  row.Path = TextToDb(e.Path);
  row.ClosingComment = TextToDb(e.ClosingComment);
  row.CreatedOn = TimeToDb(e.CreatedAt);
  return row;
}

model::ContentException ContentExceptionToDomain(
    const db::ContentException& row) {
  model::ContentException e;
  e.ID = IdFromDb(row.ID);
  e.NodeUuid = TextFromDb(row.NodeUuid);
  e.ExceptionType = TextFromDb(row.ExceptionType);
  e.ExceptionTypeID = TextFromDb(row.ExceptionTypeID);
  e.Message = TextFromDb(row.Message);
  e.Severity = TextFromDb(row.Severity);
  e.Open = BoolFromDb(row.Open);
  e.Tag = row.Tag;
  e.GroupUuid = row.GroupUuid;
  e.TagUuid = row.TagUuid;
  e.ExceptionDetails = TextFromDb(row.ExceptionDetails);
  e.Path = TextFromDb(row.Path);
  e.ClosingComment = TextFromDb(row.ClosingComment);
  e.CreatedAt = TimeFromDb(row.CreatedOn);
  return e;
}

// ---------------------------------------------------------------------------
// Data exceptions

Result<std::vector<model::DataException>> DataExceptionRepository::FindAll() {
  return RowsToDomain(q_->ListAllDataExceptions(), DataExceptionToDomain);
}

Status DataExceptionRepository::Create(model::DataException& exception) {
  db::DataException row =
      MORVIX_TRY(q_->CreateDataException(DataExceptionFromDomain(exception)));
  exception.ID = IdFromDb(row.ID);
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
  return ContentExceptionToDomain(
      MORVIX_TRY(q_->GetContentExceptionByID(IdToDb(id))));
}

Result<std::vector<model::ContentException>>
ContentExceptionRepository::FindAll() {
  return RowsToDomain(q_->ListAllContentExceptions(), ContentExceptionToDomain);
}

Result<std::vector<model::ContentException>>
ContentExceptionRepository::FindOpen() {
  return RowsToDomain(q_->ListOpenContentExceptions(), ContentExceptionToDomain);
}

Result<int64_t> ContentExceptionRepository::Count() {
  return q_->CountContentExceptions();
}

Status ContentExceptionRepository::Create(model::ContentException& exception) {
  db::ContentException row = MORVIX_TRY(
      q_->CreateContentException(ContentExceptionFromDomain(exception)));
  exception.ID = IdFromDb(row.ID);
  return {};
}

Status ContentExceptionRepository::Update(
    const model::ContentException& exception) {
  db::ContentException row = ContentExceptionFromDomain(exception);
  return q_->Atomically([&]() -> Status {
    Result<db::ContentException> stored = q_->GetContentExceptionByID(row.ID);
    if (stored) {
      row.Uuid = stored->Uuid;
    } else if (!Is(stored.error(), db::ErrNoRows)) {
      return Fail(stored.error());
    }
    return q_->UpdateContentException(row);
  });
}

Status ContentExceptionRepository::Delete(uint64_t id) {
  return q_->DeleteContentException(IdToDb(id));
}

Status ContentExceptionRepository::DeleteAll() {
  return q_->DeleteAllContentExceptions();
}

Status ContentExceptionRepository::Transaction(
    const std::function<Status(model::ContentExceptionRepository&)>& unit) {
  return q_->Atomically([&]() -> Status { return unit(*this); });
}

}  // namespace morvix::storage
