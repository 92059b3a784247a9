// The helper that external-data expressions use to pick normalised texts and
// content node ids out of external data records, and its form inside CEL: a
// map {"_type": "ExternalHelper", "_instance": <the helper>}.
#ifndef MORVIX_SERVICE_CEL_EXTERNAL_HELPER_H_
#define MORVIX_SERVICE_CEL_EXTERNAL_HELPER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "service/cel/value.h"

namespace morvix::service::cel {

struct ExternalHelper {
  std::optional<Value> value;  // none at first
  std::vector<int64_t> node_uuids;

  // A new helper for `element`, leaving this one unchanged: for a list, the
  // "normalized_text" entries of its text-keyed maps joined by one blank
  // (the first entry of any kind when it is not a text) and the integer
  // items of their "node_uuid_list" lists; for a text-keyed map, its
  // "normalized_text" entry and the integer items of its "node_uuid_list";
  // an empty helper for anything else, none included.
  ExternalHelper Select(const std::optional<Value>& element) const;
};

// The helper's map as expressions see it.
Value HelperValue(std::shared_ptr<ExternalHelper> helper);

// The helper inside a value built by HelperValue; null for anything else.
ExternalHelper* FindHelper(const Value& v);

// Appends the integer items of `list` (a list value) to `ids`.
void AppendNodeIds(const Value& list, std::vector<int64_t>& ids);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_EXTERNAL_HELPER_H_
