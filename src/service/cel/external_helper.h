// The helper that external-data expressions use to pick normalised texts and
// content node ids out of external data records (model::ExternalHelper),
// and its form inside CEL: a map {"_type": "ExternalHelper", "_instance":
// <the helper>}.
#ifndef MORVIX_SERVICE_CEL_EXTERNAL_HELPER_H_
#define MORVIX_SERVICE_CEL_EXTERNAL_HELPER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "model/extraction_records.h"
#include "service/cel/value.h"

namespace morvix::service::cel {

using ExternalHelper = model::ExternalHelper;

// The helper's map as expressions see it.
Value HelperValue(std::shared_ptr<ExternalHelper> helper);

// The helper inside a value built by HelperValue; null for anything else.
ExternalHelper* FindHelper(const Value& v);

// Appends the integer items of `list` (a list value) to `ids`.
void AppendNodeIds(const Value& list, std::vector<int64_t>& ids);

}  // namespace morvix::service::cel

#endif  // MORVIX_SERVICE_CEL_EXTERNAL_HELPER_H_
