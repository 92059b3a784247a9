// Data objects and data attributes as stored in mrvx_data_objects and
// mrvx_data_attributes, with the conversions between rows and records.
// One statement per call; updates keep the stored creation time (and an
// attribute's data object).
#ifndef MORVIX_STORAGE_DATA_OBJECT_REPOSITORY_H_
#define MORVIX_STORAGE_DATA_OBJECT_REPOSITORY_H_

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/rows/extraction.h"
#include "model/data_object.h"
#include "model/data_object_repositories.h"

namespace morvix::storage {

class NativeAdapter;

class DataObjectRepository final : public model::DataObjectRepository {
 public:
  explicit DataObjectRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<model::DataObject> GetByID(uint64_t id) override;
  Result<model::DataObject> FindByUuid(std::string_view uuid) override;
  Result<std::vector<model::DataObject>> FindAll() override;
  Result<std::vector<model::DataObject>> FindByParentID(
      uint64_t parent_id) override;
  Result<int64_t> Count() override;
  Status Create(model::DataObject& object) override;
  Status Update(const model::DataObject& object) override;
  Status Delete(uint64_t id) override;
  Status DeleteAll() override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

class DataAttributeRepository final : public model::DataAttributeRepository {
 public:
  explicit DataAttributeRepository(std::shared_ptr<NativeAdapter> queries)
      : q_(std::move(queries)) {}

  Result<model::DataAttribute> GetByID(uint64_t id) override;
  Result<std::vector<model::DataAttribute>> FindByDataObjectID(
      uint64_t data_object_id) override;
  Status Create(model::DataAttribute& attribute) override;
  Status Update(const model::DataAttribute& attribute) override;
  Status Delete(uint64_t id) override;
  Status DeleteAll() override;

 private:
  std::shared_ptr<NativeAdapter> q_;
};

}  // namespace morvix::storage

#endif  // MORVIX_STORAGE_DATA_OBJECT_REPOSITORY_H_
