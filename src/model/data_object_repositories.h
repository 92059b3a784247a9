// The repositories of extraction results: data objects and their data
// attributes. (Conventions: model/node_repositories.h.) Every record a read
// returns is new and the caller's; only the stored fields are filled.
#ifndef MORVIX_MODEL_DATA_OBJECT_REPOSITORIES_H_
#define MORVIX_MODEL_DATA_OBJECT_REPOSITORIES_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "model/data_object.h"

namespace morvix::model {

class DataObjectRepository {
 public:
  virtual ~DataObjectRepository() = default;

  // ErrNotFound when there is none.
  virtual Result<DataObject> GetByID(uint64_t id) = 0;
  // ErrNotFound when there is none; an empty uuid matches nothing.
  virtual Result<DataObject> FindByUuid(std::string_view uuid) = 0;
  // Every object by id.
  virtual Result<std::vector<DataObject>> FindAll() = 0;
  // The objects whose parent is `parent_id`, by id; never the roots.
  virtual Result<std::vector<DataObject>> FindByParentID(
      uint64_t parent_id) = 0;
  virtual Result<int64_t> Count() = 0;
  // Sets object.ID to the new row's id (nothing else changes).
  virtual Status Create(DataObject& object) = 0;
  // Rewrites the row whose id is object.ID from the object, all but its
  // creation time, which stays as stored. No such row is no error.
  virtual Status Update(const DataObject& object) = 0;
  // Deletes the row with its child objects, attributes and data exceptions
  // (by the schema's cascades). No such row is no error.
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
};

class DataAttributeRepository {
 public:
  virtual ~DataAttributeRepository() = default;

  // ErrNotFound when there is none.
  virtual Result<DataAttribute> GetByID(uint64_t id) = 0;
  // The attributes of one data object, by id.
  virtual Result<std::vector<DataAttribute>> FindByDataObjectID(
      uint64_t data_object_id) = 0;
  // Sets attribute.ID to the new row's id (nothing else changes).
  virtual Status Create(DataAttribute& attribute) = 0;
  // Rewrites the row whose id is attribute.ID from the attribute, all but
  // its creation time and data object, which stay as stored.
  virtual Status Update(const DataAttribute& attribute) = 0;
  virtual Status Delete(uint64_t id) = 0;
  virtual Status DeleteAll() = 0;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DATA_OBJECT_REPOSITORIES_H_
