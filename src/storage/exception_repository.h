// Data exceptions (mrvx_data_exceptions) and content exceptions
// (mrvx_content_exceptions), stored as their rows say (db/rows/).
#ifndef MORVIX_STORAGE_EXCEPTION_REPOSITORY_H_
#define MORVIX_STORAGE_EXCEPTION_REPOSITORY_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/error.h"
#include "db/rows/extraction.h"
#include "db/rows/review.h"
#include "model/exception_repositories.h"

namespace morvix::storage {

class NativeAdapter;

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
  // The stored uuid stays as it is (the record has no uuid of its own).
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

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_EXCEPTION_REPOSITORY_H_
