// Conversion of legacy tags: features whose type name is "tag:" and the tag
// name, each holding a list of tag maps (one per instance on its node),
// become tag rows and tag links; instances that share a uuid and a name
// become one tag linked to several nodes.
#ifndef MORVIX_LEGACY_TAG_CONVERSION_H_
#define MORVIX_LEGACY_TAG_CONVERSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "legacy/migration_db.h"
#include "legacy/msgpack.h"

namespace morvix::legacy {

// The fields of one legacy tag map; values of unexpected kinds count as
// missing.
struct TagData {
  std::string value;
  // Rounded to six decimals.
  double confidence = 1;
  std::string uuid;
  std::optional<int64_t> start;
  std::optional<int64_t> end;
  std::optional<int64_t> cell_index;
  std::optional<int64_t> index;
  std::string group_uuid;
  std::string parent_group_uuid;
  std::string note;
  std::string status;
  std::string owner_uri;
  bool is_dirty = false;
  // The JSON text of a non-empty "data" map; "" for none.
  std::string data;
};

// `default_uuid` stands in for a missing or empty "uuid".
TagData ExtractTagData(const msgpack::Value::Map& map,
                       std::string_view default_uuid);

// Fails only when the working table ft_migr cannot be made or filled, the
// tag query fails, or on a failure of the conversion itself
// (IsConversionFailure); rows that cannot be decoded are counted, and rows
// that cannot be written are logged and skipped, with no link to them.
Status MigrateTags(MigrationDB& db);

// Deletes the "tag:" feature types; fails only on a failure of the
// conversion itself.
Status CleanupTagFeatureTypes(MigrationDB& db);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_TAG_CONVERSION_H_
