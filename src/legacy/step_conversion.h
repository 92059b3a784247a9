// Conversion of the legacy steps table: each blob holds a tree of processing
// steps (child steps and internal steps), flattened into processing step rows
// and their parent-child relationships.
#ifndef MORVIX_LEGACY_STEP_CONVERSION_H_
#define MORVIX_LEGACY_STEP_CONVERSION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "legacy/migration_db.h"

namespace morvix::legacy {

// One legacy processing step as its JSON holds it.
struct ProcessingStepData {
  std::string id;
  std::string name;
  std::optional<std::string> start_timestamp;
  std::optional<int64_t> duration;
  // The two metadata objects as JSON text; absent when missing or empty.
  std::optional<std::string> metadata;
  std::optional<std::string> presentation_metadata;
  std::vector<ProcessingStepData> children;
  std::vector<ProcessingStepData> internal_steps;
};

// The steps of a JSON text holding a list of steps or one step. Keys match
// exactly, else without regard to case; a value of the wrong kind fails the
// whole text (with the error of reading it as a list).
Result<std::vector<ProcessingStepData>> ParseProcessingSteps(
    std::string_view json);

// Fails only when the steps table cannot be read.
Status MigrateProcessingSteps(MigrationDB& db);

}  // namespace morvix::legacy

#endif  // MORVIX_LEGACY_STEP_CONVERSION_H_
