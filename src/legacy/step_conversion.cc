/*
 * Turns the step trees held in the legacy steps table into flat step rows joined by relationship
 * rows. A row's blob becomes JSON text, ParseProcessingSteps turns that into nested structs, and
 * StepWriter walks them depth first, storing a step before its descendants so that their links can
 * name its row id. One StepWriter serves the whole table, so a uuid met in an earlier row is
 * linked to again instead of being stored twice. A text that cannot be parsed costs its row, and a
 * step that cannot be inserted costs its subtree, unless SkipRow itself returns an error.
 */
#include "legacy/step_conversion.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "common/json_fields.h"
#include "common/json_writer.h"
#include "legacy/blob_json.h"
#include "logging/logger.h"

namespace morvix::legacy {
namespace {

using nlohmann::json;

// Steps of the older layout: `json: cannot read "<key>" of a processing step
// as <kind>`.
constexpr JsonFieldWording kStepWording{
    .wrong_kind = "json: cannot read \"{field}\" of {record} as {type}",
    .not_object = "json: {record} must be an object",
    .null_is_empty = true,
    .text = "a string",
    .int64 = "a 64-bit integer",
    .object = "an object",
    .array = "a list of steps",
};

// An object's JSON text when it has an entry; absent when it is missing,
// null, empty or cannot be written.
Status ReadMetadata(const JsonFieldReader& r, std::string_view key,
                    std::optional<std::string>& out) {
  const json* v = MORVIX_TRY(r.Object(key));
  if (v == nullptr || v->empty()) return {};
  // A value of the wrong kind has already ended the parse above. A failure to write the text is
  // dropped here, so the step is kept without this metadata.
  Result<std::string> text = ToJson(*v);
  if (text) out = std::move(*text);
  return {};
}

// The JSON reader's depth bound keeps this recursion shallow.
Result<ProcessingStepData> ParseStep(const json& j) {
  // Any field that fails returns at once and the recursion hands the error up, so one bad value
  // deep in the tree discards the whole top-level step.
  ProcessingStepData step;
  JsonFieldReader r =
      MORVIX_TRY(JsonFieldReader::Of(j, "a processing step", kStepWording));
  MORVIX_TRY(r.Text("id", step.id));
  MORVIX_TRY(r.Text("name", step.name));
  MORVIX_TRY(r.Text("startTimestamp", step.start_timestamp));
  MORVIX_TRY(r.Int("duration", step.duration));
  MORVIX_TRY(ReadMetadata(r, "metadata", step.metadata));
  MORVIX_TRY(
      ReadMetadata(r, "presentationMetadata", step.presentation_metadata));
  // Both lists below use this reader, and its call back into ParseStep is what makes the parse
  // recursive.
  auto read_step = [](const json& item, ProcessingStepData& out) -> Status {
    out = MORVIX_TRY(ParseStep(item));
    return {};
  };
  MORVIX_TRY(r.List("children", step.children, read_step));
  MORVIX_TRY(r.List("internalSteps", step.internal_steps, read_step));
  return step;
}

Result<std::vector<ProcessingStepData>> ParseStepList(const json& j) {
  std::vector<ProcessingStepData> steps;
  // A JSON null counts as an empty list, not as an error.
  if (j.is_null()) return steps;
  if (!j.is_array()) {
    return Fail(Error("json: processing steps must be a list"));
  }
  for (const json& item : j) steps.push_back(MORVIX_TRY(ParseStep(item)));
  return steps;
}

class StepWriter {
 public:
  explicit StepWriter(MigrationDB& db) : db_(db) {}

  // Stores `step` (once per uuid) with its children and internal steps,
  // linked to `parent` when given; the number of step rows created.
  Result<int64_t> Insert(std::optional<int64_t> parent,
                         std::string_view relationship,
                         const ProcessingStepData& step) {
    std::string uuid = step.id;
    // A step without an id gets a new uuid and so its own row, rather than being matched with
    // other steps that lack an id.
    if (uuid.empty()) uuid = MORVIX_TRY(NewRowUuid());
    // A repeated uuid adds no row and leaves the stored values alone, but its link and descendants
    // are still handled. If A has children B and C, and C repeats B's uuid, the result for A is 2
    // (A and B), with two link inserts from A to the same child row.
    if (auto seen = seen_.find(uuid); seen != seen_.end()) {
      const int64_t existing = seen->second;
      if (parent.has_value() && !relationship.empty()) {
        MORVIX_TRY(Link(*parent, existing, relationship,
                        "Failed to create processing step relationship for "
                        "existing step"));
      }
      return Descendants(existing, uuid, step);
    }
    const Params params = {
        uuid,
        step.name.empty() ? std::string("unknown") : step.name,
        Nullable(step.start_timestamp),
        Nullable(step.duration),
        Nullable(step.metadata),
        Nullable(step.presentation_metadata),
    };
    const int64_t id = MORVIX_TRY_WRAP(
        db_.Insert("INSERT INTO mrvx_processing_steps (uuid, name, "
                   "start_timestamp, duration, metadata, "
                   "presentation_metadata) VALUES (?, ?, ?, ?, ?, ?)",
                   params),
        "failed to insert processing step");
    // Recorded after the insert, so that a step that failed is tried again where its uuid next
    // occurs, and before the descendants, so that one repeating this uuid finds the row.
    seen_.emplace(uuid, id);
    if (parent.has_value() && !relationship.empty()) {
      MORVIX_TRY(Link(*parent, id, relationship,
                      "Failed to create processing step relationship"));
    }
    return 1 + MORVIX_TRY(Descendants(id, uuid, step));
  }

 private:
  Status Link(int64_t parent, int64_t child, std::string_view relationship,
              std::string_view warning) {
    const Params params = {parent, child, std::string(relationship)};
    Result<int64_t> linked = db_.Insert(
        "INSERT INTO mrvx_processing_step_relationships "
        "(parent_step_id, child_step_id, relationship_type) VALUES "
        "(?, ?, ?)",
        params);
    // The child row is already stored by now. Unless SkipRow returns an error, the child stays
    // without this link and the walk goes on to its descendants.
    if (!linked) {
      return SkipRow(linked.error(), warning, "parent", parent, "child", child);
    }
    return {};
  }

  // The children, then the internal steps, of the step stored as `id`.
  Result<int64_t> Descendants(int64_t id, const std::string& uuid,
                              const ProcessingStepData& step) {
    int64_t count = 0;
    for (const ProcessingStepData& child : step.children) {
      // A failed child takes its own subtree with it, because Insert returns before visiting the
      // descendants; its siblings are still tried.
      Result<int64_t> added = Insert(id, "parent_child", child);
      if (added) {
        count += *added;
      } else {
        MORVIX_TRY(SkipRow(added.error(),
                           "Failed to migrate child processing step",
                           "parentUUID", uuid, "childUUID", child.id));
      }
    }
    for (const ProcessingStepData& internal : step.internal_steps) {
      Result<int64_t> added = Insert(id, "internal", internal);
      if (added) {
        count += *added;
      } else {
        MORVIX_TRY(SkipRow(added.error(),
                           "Failed to migrate internal processing step",
                           "parentUUID", uuid, "internalUUID", internal.id));
      }
    }
    return count;
  }

  MigrationDB& db_;
  std::unordered_map<std::string, int64_t> seen_;
};

}  // namespace

Result<std::vector<ProcessingStepData>> ParseProcessingSteps(
    std::string_view text) {
  json parsed = MORVIX_TRY(ParseJson(text, msgpack::Limits().max_depth));
  JsonEmptier empty(parsed);
  Result<std::vector<ProcessingStepData>> list = ParseStepList(parsed);
  // The list reading comes first, so null ends here with no steps, while an object fails it and is
  // tried as a single step.
  if (list) return list;
  Result<ProcessingStepData> one = ParseStep(parsed);
  // The first error is the one reported: for {"name": 5} the caller sees that steps must be a
  // list, not that the name is of the wrong kind.
  if (!one) return Fail(list.error());
  std::vector<ProcessingStepData> steps;
  steps.push_back(std::move(*one));
  return steps;
}

Status MigrateProcessingSteps(MigrationDB& db) {
  if (!MORVIX_TRY(TableExists(db, "steps"))) {
    logging::Debug("Old steps table not found, skipping migration");
    return {};
  }
  StepWriter writer(db);
  int64_t count = 0;
  auto convert = [&](const MapRow& row) -> Status {
    const std::vector<uint8_t> blob = row.GetBytes("obj");
    if (blob.empty()) return {};
    const std::string json_text = ConvertMessagePackToJSONSafe(blob, "steps");
    Result<std::vector<ProcessingStepData>> steps =
        ParseProcessingSteps(json_text);
    if (!steps) {
      logging::Warn("Failed to parse processing steps JSON", "error",
                    steps.error());
      return {};
    }
    for (const ProcessingStepData& step : *steps) {
      // Top-level steps have no parent, so no relationship row is written for them.
      Result<int64_t> added = writer.Insert(std::nullopt, "", step);
      if (added) {
        count += *added;
      } else {
        MORVIX_TRY(SkipRow(added.error(), "Failed to migrate processing step",
                           "uuid", step.id));
      }
    }
    return {};
  };
  MORVIX_TRY(ForEachRow(db, "SELECT rowid as id, obj FROM steps", {},
                        "failed to read steps table", convert));
  logging::Debug("Migrated processing_steps records", "count", count);
  return {};
}

}  // namespace morvix::legacy
