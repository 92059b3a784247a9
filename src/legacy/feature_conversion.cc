/*
 * Converts the legacy features, which lie either in f with f_value or in ft, into the current
 * tables. MigrateGeneralFeatures is the entry: it picks the layout, turns each general blob into
 * JSON and passes it to a FeatureWriter, which stores features and their links in batches.
 * Features of the types spatial:bbox and textract:confidence take another path, through
 * ForEachEmbeddedField, into box rows and a column of the content nodes. Their types are then
 * deleted from the current type table. Errors in single rows are counted or logged, while failures
 * of the conversion itself end the run.
 */
#include "legacy/feature_conversion.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "db/rows/feature_tag_box.h"
#include "legacy/batch_insert.h"
#include "legacy/blob_json.h"
#include "legacy/msgpack.h"
#include "legacy/six_decimals.h"
#include "logging/logger.h"

namespace morvix::legacy {
namespace {

constexpr BatchTarget kFeatureTable = TargetOf<db::ContentNodeFeature>();
constexpr BatchTarget kFeatureLinkTable =
    TargetOf<db::ContentNodeFeatureLink>();
constexpr BatchTarget kBoxTable = TargetOf<db::RectangularBoundingBoxRow>();

// Boxes and confidences are left to the two passes below, and tag: types to the tag conversion.
// textract:block_id has no pass of its own here, so its values are not carried over by this code.
// LIKE ignores ASCII case in SQLite by default, so Tag:x is excluded too, while the NOT IN names
// must match exactly.
constexpr std::string_view kGeneralFeaturesF =
    "SELECT f.id as feature_id, f.cn_id as content_node_id, f.f_type as "
    "feature_type_id, f_value.binary_value, f_value.single, f_type.name as "
    "feature_type_name FROM f JOIN f_type ON f.f_type = f_type.id JOIN "
    "f_value ON f.fvalue_id = f_value.id WHERE f_value.binary_value IS NOT "
    "NULL AND f_type.name NOT IN ('spatial:bbox', 'textract:confidence', "
    "'textract:block_id') AND f_type.name NOT LIKE 'tag:%' ORDER BY f.id";
// In this layout the blob sits in the feature row itself, so no join with f_value is needed. Rows
// with a tag_uuid are left out in addition to the tag: types.
constexpr std::string_view kGeneralFeaturesFt =
    "SELECT ft.id as feature_id, ft.cn_id as content_node_id, ft.f_type as "
    "feature_type_id, ft.binary_value, ft.single, f_type.name as "
    "feature_type_name FROM ft JOIN f_type ON ft.f_type = f_type.id WHERE "
    "ft.binary_value IS NOT NULL AND f_type.name NOT IN ('spatial:bbox', "
    "'textract:confidence', 'textract:block_id') AND f_type.name NOT LIKE "
    "'tag:%' AND (ft.tag_uuid IS NULL OR ft.tag_uuid = '') ORDER BY ft.id";
// The node and blob of every legacy feature of one type name (bound).
constexpr std::string_view kEmbeddedFieldF =
    "SELECT f.cn_id as content_node_id, f_value.binary_value FROM f JOIN "
    "f_type ON f.f_type = f_type.id JOIN f_value ON f.fvalue_id = f_value.id "
    "WHERE f_type.name = ? AND f_value.binary_value IS NOT NULL AND f.cn_id "
    "IS NOT NULL ORDER BY f.id";
constexpr std::string_view kEmbeddedFieldFt =
    "SELECT ft.cn_id as content_node_id, ft.binary_value FROM ft JOIN f_type "
    "ON ft.f_type = f_type.id WHERE f_type.name = ? AND ft.binary_value IS "
    "NOT NULL AND ft.cn_id IS NOT NULL ORDER BY ft.id";

struct PendingFeature {
  int64_t id;
  int64_t type_id;
  std::string data;
  // Empty, zero or negative means that the feature is stored without a link.
  std::optional<int64_t> content_node_id;
};

// Collects features and writes them, with the links of those stored, in
// batches of kBatchRows.
class FeatureWriter {
 public:
  explicit FeatureWriter(MigrationDB& db) : db_(db) {
    batch_.reserve(kBatchRows);
  }

  // Holds features back until kBatchRows are waiting: of 250 features, two flushes write 100 each
  // and the other 50 wait for Finish, which must therefore be called.
  Status Add(PendingFeature feature) {
    batch_.push_back(std::move(feature));
    if (batch_.size() >= kBatchRows) return Flush(false);
    return {};
  }
  Status Finish() { return Flush(true); }
  int64_t features() const { return features_; }
  int64_t links() const { return links_; }

 private:
  // Writes the features first and then the links of those that were stored, so no link is written
  // for a refused feature. The final flag changes only the wording of the warnings.
  Status Flush(bool final) {
    if (batch_.empty()) return {};
    std::vector<Params> rows;
    rows.reserve(batch_.size());
    for (const PendingFeature& f : batch_) {
      rows.push_back(RowParams(db::ContentNodeFeature{
          .ID = f.id, .FeatureTypeID = f.type_id, .Data = f.data}));
    }
    std::vector<bool> stored = MORVIX_TRY(
        InsertRows(db_, kFeatureTable, rows,
                   final ? "Failed to flush final feature batch"
                         : "Failed to flush feature batch",
                   [&](size_t row, const Error& error) {
                     logging::Warn("Failed to migrate feature", "id",
                                   batch_[row].id, "error", error);
                   }));
    std::vector<NodeLink> links;
    for (size_t i = 0; i < batch_.size(); ++i) {
      if (!stored[i]) continue;
      ++features_;
      const std::optional<int64_t>& node = batch_[i].content_node_id;
      if (node.has_value() && *node > 0) links.push_back({*node, batch_[i].id});
    }
    links_ += MORVIX_TRY(
        InsertLinks(db_, kFeatureLinkTable, links,
                    final ? "Failed to flush final feature link batch"
                          : "Failed to flush feature link batch",
                    "Failed to migrate feature link", "featureId"));
    batch_.clear();
    return {};
  }

  MigrationDB& db_;
  std::vector<PendingFeature> batch_;
  int64_t features_ = 0;
  int64_t links_ = 0;
};

// Reads every legacy feature of `type_name` and hands its node id and
// decoded blob to `take`, which answers false for a value it cannot use;
// blobs that cannot be decoded or used are counted in `errors`. A failure
// of `take` ends the reading.
Status ForEachEmbeddedField(
    MigrationDB& db, FeatureLayout layout, std::string_view type_name,
    const std::function<Result<bool>(int64_t, const msgpack::Value&)>& take,
    int64_t& errors) {
  const SqlValue name{std::string(type_name)};
  return db.QueryEach(
      layout == FeatureLayout::kF ? kEmbeddedFieldF : kEmbeddedFieldFt,
      std::span(&name, 1), [&](const MapRow& row) -> Status {
        const std::vector<uint8_t> blob = row.GetBytes("binary_value");
        if (blob.empty()) return {};
        // The test below calls take only when decoding succeeded, so value is not dereferenced in
        // its error state. A false answer and an undecodable blob both raise errors; an error
        // returned by take leaves the lambda and ends the query. Empty blobs were passed over
        // above and count as neither.
        Result<msgpack::Value> value = msgpack::Decode(blob);
        if (!value ||
            !MORVIX_TRY(take(row.GetInt64("content_node_id"), *value))) {
          ++errors;
        }
        return {};
      });
}

// A step of MigrateGeneralFeatures whose failure is only logged, unless it
// is a failure of the conversion itself.
Status LogFailure(Status done, std::string_view warning) {
  if (done) return {};
  // Passed on so that the whole conversion fails; an ordinary failure is logged and turned into
  // success, and the caller's next step still runs.
  if (IsConversionFailure(done.error())) return done;
  logging::Warn(warning, "error", done.error());
  return {};
}

bool AllFinite(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(),
                     [](double v) { return std::isfinite(v); });
}

}  // namespace

Result<FeatureLayout> DetectFeatureLayout(MigrationDB& db) {
  // f is asked for first and wins when both tables exist.
  if (MORVIX_TRY(TableExists(db, "f"))) return FeatureLayout::kF;
  if (MORVIX_TRY(TableExists(db, "ft"))) return FeatureLayout::kFt;
  return FeatureLayout::kNone;
}

Status MigrateGeneralFeatures(MigrationDB& db) {
  logging::Debug(
      "General features migration - checking for features to migrate");
  const FeatureLayout layout = MORVIX_TRY(DetectFeatureLayout(db));
  if (layout == FeatureLayout::kNone) {
    logging::Debug("No ft/f table found, skipping general features migration");
    return {};
  }
  logging::Debug(layout == FeatureLayout::kF
                     ? "Using legacy f + f_value schema for features migration"
                     : "Using ft schema for features migration");
  FeatureWriter writer(db);
  int64_t failed = 0;
  MORVIX_TRY(ForEachRow(
      db, layout == FeatureLayout::kF ? kGeneralFeaturesF : kGeneralFeaturesFt,
      {}, "failed to query general features", [&](const MapRow& row) -> Status {
            const std::vector<uint8_t> blob = row.GetBytes("binary_value");
            if (blob.empty()) return {};
            Result<msgpack::Value> value = msgpack::Decode(blob);
            Result<std::string> json =
                value ? ToJsonText(*value)
                      : Result<std::string>(Fail(value.error()));
            if (!json) {
              // Counts blobs that cannot be decoded or written as JSON, such as one holding NaN.
              // Rows refused by the database are logged by the writer and are not part of this
              // number.
              ++failed;
              return {};
            }
            return writer.Add(
                {.id = row.GetInt64("feature_id"),
                 .type_id = row.GetInt64("feature_type_id"),
                 .data = std::move(*json),
                 .content_node_id = row.GetNullableInt64("content_node_id")});
          }));
  // Writes the last partial batch; without it up to 99 features would be lost.
  MORVIX_TRY(writer.Finish());
  logging::Debug("General features migration complete", "features",
                 writer.features(), "links", writer.links(), "failed", failed);
  MORVIX_TRY(LogFailure(MigrateBoundingBoxFields(db, layout),
                        "Failed to migrate bounding box fields"));
  MORVIX_TRY(LogFailure(MigrateConfidenceFields(db, layout),
                        "Failed to migrate confidence fields"));
  return CleanupEmbeddedFieldFeatureTypes(db);
}

Status MigrateBoundingBoxFields(MigrationDB& db, FeatureLayout layout) {
  if (layout == FeatureLayout::kNone) return {};
  std::vector<Params> batch;
  // Runs parallel to batch: nodes[i] is the node of batch[i], kept for the warning because the row
  // itself has already been turned into parameters. Both must be filled and cleared together.
  std::vector<int64_t> nodes;
  batch.reserve(kBatchRows);
  int64_t count = 0;
  int64_t errors = 0;
  auto flush = [&](bool final) -> Status {
    if (batch.empty()) return {};
    std::vector<bool> stored = MORVIX_TRY(
        InsertRows(db, kBoxTable, batch,
                   final ? "Failed to flush final bbox batch"
                         : "Failed to flush bbox batch",
                   [&](size_t row, const Error& error) {
                     logging::Warn("Failed to migrate bounding box",
                                   "contentNodeId", nodes[row], "error", error);
                   }));
    // The conditional yields the counter itself, so each row raises either count or errors: true,
    // false, true adds 2 to count and 1 to errors.
    for (bool ok : stored) ++(ok ? count : errors);
    batch.clear();
    nodes.clear();
    return {};
  };
  Status read = ForEachEmbeddedField(
      db, layout, "spatial:bbox",
      [&](int64_t node, const msgpack::Value& value) -> Result<bool> {
        // Stored with six decimals, as "%f" writes them.
        auto boxes = msgpack::ToNumberListList(value, SixDecimals);
        // Only the first box is used, and only its first four numbers: [[1, 2, 3, 4, 5], [6, 7, 8,
        // 9]] gives 1, 2, 3, 4. An empty list, or a first box with three numbers, is answered with
        // false and counted as an error.
        if (!boxes || boxes->empty() || (*boxes)[0].size() < 4) return false;
        const std::span<const double> box(boxes->front().data(), 4);
        // A coordinate that is not finite cannot be stored.
        if (!AllFinite(box)) return false;
        batch.push_back(RowParams(db::RectangularBoundingBoxRow{
            .ContentNodeID = node,
            .X1 = box[0],
            .Y1 = box[1],
            .X2 = box[2],
            .Y2 = box[3]}));
        nodes.push_back(node);
        if (batch.size() >= kBatchRows) MORVIX_TRY(flush(false));
        return true;
      },
      errors);
  // After an ordinary read error the rows collected so far are still written, and the error is
  // returned at the end for the caller to log.
  if (!read && IsConversionFailure(read.error())) return read;
  MORVIX_TRY(flush(true));
  if (count > 0 || errors > 0) {
    logging::Debug("Migrated bounding box fields", "count", count, "errors",
                   errors);
  }
  return read;
}

namespace {

// Sets the confidence of each node of the batch, the first value of a node
// deciding; when the statement fails, node by node.
Status FlushConfidences(MigrationDB& db,
                        const std::vector<std::pair<int64_t, double>>& batch,
                        bool final, int64_t& count, int64_t& errors) {
  if (batch.empty()) return {};
  // For two nodes this becomes CASE id WHEN ? THEN ? WHEN ? THEN ? END WHERE id IN (?, ?), bound
  // as node, score, node, score, node, node. The pairs must be pushed before the list of ids,
  // which makes three parameters per entry.
  std::string sql = "UPDATE mrvx_content_nodes SET confidence_score = CASE id";
  std::string ids;
  Params params;
  params.reserve(batch.size() * 3);
  for (const auto& [node, confidence] : batch) {
    sql += " WHEN ? THEN ?";
    params.push_back(node);
    params.push_back(confidence);
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    ids += i == 0 ? "?" : ", ?";
    params.push_back(batch[i].first);
  }
  // Without the WHERE part, nodes outside the batch would match no WHEN and have their score set
  // to NULL.
  sql += " END WHERE id IN (" + ids + ")";
  Result<int64_t> updated = db.ExecParams(sql, params);
  if (updated) {
    // Counts batch entries, not changed rows, so an id with no content node is included.
    count += static_cast<int64_t>(batch.size());
    return {};
  }
  if (IsConversionFailure(updated.error())) return Fail(updated.error());
  logging::Warn(final ? "Failed to flush final confidence batch"
                      : "Failed to flush confidence batch",
                "error", updated.error());
  for (const auto& [node, confidence] : batch) {
    const Params one = {confidence, node};
    Result<int64_t> single = db.ExecParams(
        "UPDATE mrvx_content_nodes SET confidence_score = ? WHERE id = ?", one);
    if (single) {
      ++count;
    } else {
      ++errors;
      MORVIX_TRY(SkipRow(single.error(), "Failed to migrate confidence",
                         "contentNodeId", node));
    }
  }
  return {};
}

}  // namespace

Status MigrateConfidenceFields(MigrationDB& db, FeatureLayout layout) {
  if (layout == FeatureLayout::kNone) return {};
  std::vector<std::pair<int64_t, double>> batch;
  batch.reserve(kBatchRows);
  int64_t count = 0;
  int64_t errors = 0;
  Status read = ForEachEmbeddedField(
      db, layout, "textract:confidence",
      [&](int64_t node, const msgpack::Value& value) -> Result<bool> {
        auto values = msgpack::ToNumberList(value, SixDecimals);
        if (!values || values->empty() || !std::isfinite(values->front())) {
          return false;
        }
        // Within a batch the first value of a node decides.
        if (std::none_of(batch.begin(), batch.end(),
                         [node](const auto& b) { return b.first == node; })) {
          // A repeated node is dropped without counting as an error. Once the batch has been
          // flushed the node is no longer found in it, so a later value replaces the stored one.
          batch.emplace_back(node, values->front());
        }
        if (batch.size() >= kBatchRows) {
          MORVIX_TRY(FlushConfidences(db, batch, false, count, errors));
          batch.clear();
        }
        return true;
      },
      errors);
  // As in the box pass, an ordinary read error does not discard the values already gathered; they
  // are flushed before it is returned.
  if (!read && IsConversionFailure(read.error())) return read;
  MORVIX_TRY(FlushConfidences(db, batch, true, count, errors));
  logging::Debug("Migrated confidence score fields", "count", count, "errors",
                 errors);
  return read;
}

Status CleanupEmbeddedFieldFeatureTypes(MigrationDB& db) {
  logging::Debug("Cleaning up embedded field feature types");
  // These are the names that the general queries leave out. Adding one here alone would delete a
  // type that stored features still refer to.
  constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"spatial:bbox", "Failed to delete spatial:bbox feature type"},
      {"textract:confidence",
       "Failed to delete textract:confidence feature type"},
      {"textract:block_id", "Failed to delete textract:block_id feature type"},
  };
  for (const auto& [name, warning] : kTypes) {
    const SqlValue param{std::string(name)};
    Result<int64_t> deleted = db.ExecParams(
        "DELETE FROM mrvx_content_node_feature_types WHERE name = ?",
        std::span(&param, 1));
    // A type that is not in the table deletes zero rows, which is no error.
    if (!deleted) MORVIX_TRY(SkipRow(deleted.error(), warning));
  }
  return {};
}

}  // namespace morvix::legacy
