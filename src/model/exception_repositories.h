// The repositories of data exceptions (problems found in extracted data) and
// content exceptions (problems in the content itself). (Conventions:
// model/node_repositories.h.)
#ifndef MORVIX_MODEL_EXCEPTION_REPOSITORIES_H_
#define MORVIX_MODEL_EXCEPTION_REPOSITORIES_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "common/error.h"
#include "model/data_object.h"
#include "model/review_records.h"

namespace morvix::model {

class DataExceptionRepository {
 public:
  virtual ~DataExceptionRepository() = default;

  // Every data exception by id.
  virtual Result<std::vector<DataException>> FindAll() = 0;
  // Sets exception.ID to the new row's id.
  virtual Status Create(DataException& exception) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
};

class ContentExceptionRepository {
 public:
  virtual ~ContentExceptionRepository() = default;

  // ErrNotFound when there is none.
  virtual Result<ContentException> GetByID(uint64_t id) = 0;
  // Every content exception by id.
  virtual Result<std::vector<ContentException>> FindAll() = 0;
  // Those whose stored open flag is 1, by id.
  virtual Result<std::vector<ContentException>> FindOpen() = 0;
  // The number of stored content exceptions.
  virtual Result<int64_t> Count() = 0;
  // Sets exception.ID to the new row's id.
  virtual Status Create(ContentException& exception) = 0;
  // Rewrites every column the record maps; a uuid already stored in the
  // row (from a converted older file) stays.
  virtual Status Update(const ContentException& exception) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
  // Runs `unit` with this repository as one step: when it fails, everything
  // it wrote is undone and its error returned.
  virtual Status Transaction(
      const std::function<Status(ContentExceptionRepository&)>& unit) = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_EXCEPTION_REPOSITORIES_H_
