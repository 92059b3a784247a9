// Data exceptions (mrvx_data_exceptions) and content exceptions
// (mrvx_content_exceptions) as stored, with the conversions between rows
// and records. A data exception's data object 0 is stored as NULL; a content
// exception's creation time is its CreatedAt, and it has no stored update
// time.
#ifndef MORVIX_STORAGE_EXCEPTION_REPOSITORY_H_
#define MORVIX_STORAGE_EXCEPTION_REPOSITORY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/error.h"
#include "db/queries/extraction.h"
#include "db/queries/review.h"
#include "model/exception_repositories.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

class DataExceptionRepository final : public model::DataExceptionRepository {
 public:
  explicit DataExceptionRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<std::vector<model::DataException>> FindAll() override;
  Status Create(model::DataException& exception) override;
  Status Delete(uint64_t id) override;
  Status DeleteAll() override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

class ContentExceptionRepository final
    : public model::ContentExceptionRepository {
 public:
  explicit ContentExceptionRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<model::ContentException> GetByID(uint64_t id) override;
  Result<std::vector<model::ContentException>> FindAll() override;
  Result<std::vector<model::ContentException>> FindOpen() override;
  Result<int64_t> Count() override;
  Status Create(model::ContentException& exception) override;
  // The stored uuid is read first and written back with the record's
  // fields, so that it stays (the record has no uuid of its own).
  Status Update(const model::ContentException& exception) override;
  Status Delete(uint64_t id) override;
  Status DeleteAll() override;
  // Runs the unit inside a savepoint.
  Status Transaction(
      const std::function<Status(model::ContentExceptionRepository&)>& unit)
      override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

// The three columns the record has no field for (exception type id, tag,
// group uuid) are written NULL and not read.
db::DataException DataExceptionFromDomain(const model::DataException& e);
model::DataException DataExceptionToDomain(const db::DataException& row);
// The uuid column is written NULL and not read.
db::ContentException ContentExceptionFromDomain(
    const model::ContentException& e);
model::ContentException ContentExceptionToDomain(
    const db::ContentException& row);

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_EXCEPTION_REPOSITORY_H_
