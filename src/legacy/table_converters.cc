/*
 * Moves a group of legacy tables into their current ones in two ways. Tables whose columns carry
 * over unchanged go through Copy, which runs one INSERT ... SELECT, so a single refused row fails
 * the whole table. The others are read row by row, their values rebuilt and inserted singly, and a
 * refused insert goes to SkipRow, which lets the remaining rows continue unless it returns an
 * error. In both ways a missing legacy table is logged and counts as success, since not every
 * database has them all. Metadata and validations share MigrateBlobTable and differ in the
 * BlobTable they pass, above all in whether it has a check.
 */
#include "legacy/table_converters.h"

#include <fmt/format.h>

#include "common/json_reader.h"
#include "legacy/blob_json.h"
#include "logging/logger.h"

namespace morvix::legacy {
namespace {

// One legacy table copied into its current table by a single statement.
struct TableCopy {
  std::string_view legacy_table;
  std::string_view target_table;
  // Names the columns on both sides, so a rename between the layouts is expressed by their order
  // alone.
  std::string_view sql;
  std::string_view skip_message;
  std::string_view summary_message;
  std::string_view error_context;
};

// An error from the existence test is returned as such and is not taken for a missing table.
Status Copy(MigrationDB& db, const TableCopy& copy) {
  if (!MORVIX_TRY(TableExists(db, copy.legacy_table))) {
    logging::Debug(copy.skip_message);
    return {};
  }
  MORVIX_TRY_WRAP(db.Exec(copy.sql), copy.error_context);
  // Counts the whole target table, so rows that were there before the copy are included. A count
  // that fails is returned as an error even though the copy has run.
  logging::Debug(copy.summary_message, "count",
                 MORVIX_TRY(CountRows(db, copy.target_table)));
  return {};
}

// A legacy table read row by row; false (after the skip message) when it
// is missing.
Result<bool> Present(MigrationDB& db, std::string_view table,
                     std::string_view skip_message) {
  // Callers return success on false, so a missing table does not stop them with an error, while a
  // failed lookup does.
  if (MORVIX_TRY(TableExists(db, table))) return true;
  logging::Debug(skip_message);
  return false;
}

}  // namespace

Status MigrateContentExceptions(MigrationDB& db) {
  if (!MORVIX_TRY(Present(
          db, "content_exceptions",
          "Old content_exceptions table not found, skipping migration"))) {
    return {};
  }
  // The column may be missing. Selecting NULL under the same name keeps the query valid and lets
  // the row code below read either form alike.
  const bool has_type_id =
      MORVIX_TRY(ColumnExists(db, "content_exceptions", "exception_type_id"));
  const std::string select = fmt::format(
      "SELECT id, tag, message, exception_details, group_uuid, tag_uuid, "
      "exception_type, {}, severity, node_uuid FROM content_exceptions",
      has_type_id ? "exception_type_id" : "NULL as exception_type_id");
  int64_t count = 0;
  auto convert = [&](const MapRow& row) -> Status {
    const int64_t id = row.GetInt64("id");
    std::string uuid = MORVIX_TRY(NewRowUuid());
    // The order must follow the column list of the insert. That list has 15 columns for 14 values,
    // because open is the literal 1 between severity and tag; the three empty values at the end
    // fill path, closing_comment and created_on with NULL.
    const Params params = {
        id,
        std::move(uuid),
        Nullable(row.GetNullableString("node_uuid")),
        Nullable(row.GetNullableString("exception_type")),
        Nullable(row.GetNullableString("exception_type_id")),
        Nullable(row.GetNullableString("message")),
        Nullable(row.GetNullableString("severity")),
        Nullable(row.GetNullableString("tag")),
        Nullable(row.GetNullableString("tag_uuid")),
        Nullable(row.GetNullableString("group_uuid")),
        Nullable(row.GetNullableString("exception_details")),
        std::monostate(),
        std::monostate(),
        std::monostate(),
    };
    Result<int64_t> inserted = db.Insert(
        "INSERT INTO mrvx_content_exceptions (id, uuid, node_uuid, "
        "exception_type, exception_type_id, message, severity, open, tag, "
        "tag_uuid, group_uuid, exception_details, path, closing_comment, "
        "created_on) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?)",
        params);
    if (!inserted) {
      return SkipRow(inserted.error(), "Failed to migrate content_exception",
                     "id", id);
    }
    // Reached only after a successful insert, so the summary leaves out skipped rows.
    ++count;
    return {};
  };
  MORVIX_TRY(ForEachRow(db, select, {}, "failed to read content_exceptions",
                        convert));
  logging::Debug("Migrated content_exception records", "count", count);
  return {};
}

Status MigrateExternalData(MigrationDB& db) {
  if (!MORVIX_TRY(
          Present(db, "ed", "Old ed table not found, skipping migration"))) {
    return {};
  }
  // Decides both the query and how a row is named: without the column, the name "key" in the
  // result stands for the rowid.
  const bool has_key = MORVIX_TRY(ColumnExists(db, "ed", "key"));
  if (!has_key) {
    logging::Debug("Using legacy ed schema (obj only, no key column)");
  }
  int64_t count = 0;
  auto convert = [&](const MapRow& row) -> Status {
    std::string key;
    if (has_key) {
      // The stored key is used as it is.
      key = row.GetString("key");
    } else if (count == 0) {
      // The count rises only when a row is stored, so "default" goes to the first row that gets
      // in. With rowids 1, 2 and 3 the keys are "default", "external_data_2" and
      // "external_data_3"; if row 1 is skipped, row 2 is tried as "default".
      key = "default";
    } else {
      key = fmt::format("external_data_{}", row.GetInt64("key"));
    }
    // A blob that cannot be decoded becomes "{}" here, so the row and its key are kept.
    const std::string data =
        ConvertMessagePackToJSONSafe(row.GetBytes("obj"), "ed key=" + key);
    const Params params = {key, data};
    Result<int64_t> inserted = db.Insert(
        "INSERT INTO mrvx_external_data (key, data) VALUES (?, ?)", params);
    if (!inserted) {
      return SkipRow(inserted.error(), "Failed to migrate external data",
                     "key", key);
    }
    ++count;
    return {};
  };
  MORVIX_TRY(ForEachRow(db,
                        has_key ? "SELECT key, obj FROM ed"
                                : "SELECT rowid as key, obj FROM ed",
                        {}, "failed to read ed table", convert));
  logging::Debug("Migrated external_data records", "count", count);
  return {};
}

namespace {

// A legacy table of (id, blob) rows written into a current table of
// (id, JSON text) rows.
struct BlobTable {
  std::string_view legacy_table;
  // Must return the row's id under the name "id", and the blob under the name given in
  // blob_column.
  std::string_view select;
  std::string_view blob_column;
  // Must take exactly two values, the id and then the JSON text.
  std::string_view insert;
  // Put before the row id to describe the blob being converted; used only when no check is set.
  std::string_view context;
  std::string_view skip_message;
  std::string_view read_error;
  // Serves both for a blob that is refused and for an insert that fails.
  std::string_view row_warning;
  std::string_view summary_message;
  // When set, a row whose blob cannot be converted, or whose JSON text this
  // refuses, is logged at warn as `row_warning` and skipped (otherwise such
  // a blob is stored as "{}").
  Status (*check)(std::string_view json) = nullptr;
};

// Names the JSON kind that was found, as in "json: cannot unmarshal array into the metadata
// record".
Error CannotRead(const nlohmann::json& value, std::string_view target) {
  return Errorf("json: cannot unmarshal {} into {}", value.type_name(), target);
}

// The document reads its metadata record back as a map whose "id" is a
// count and whose "data" is a map (keys matched as record fields are); a
// record that would not read so would keep the document from opening.
Status CheckMetadataRecord(std::string_view json) {
  nlohmann::json record = MORVIX_TRY(ParseJson(json));
  JsonEmptier empty(record);
  // A null record is accepted, as are a missing or null "id" and "data" below.
  if (record.is_null()) return {};
  if (!record.is_object()) {
    return Fail(CannotRead(record, "the metadata record"));
  }
  // Only a non-negative integer passes: 7 is accepted, while -1, 1.5 and "7" are refused.
  if (const nlohmann::json* id = FindKeyFold(record, "id");
      id != nullptr && !id->is_null() && !id->is_number_unsigned()) {
    return Fail(CannotRead(*id, "the metadata field id"));
  }
  if (const nlohmann::json* data = FindKeyFold(record, "data");
      data != nullptr && !data->is_null() && !data->is_object()) {
    return Fail(CannotRead(*data, "the metadata field data"));
  }
  return {};
}

// The id is carried over unchanged, and an error from reading the table ends the conversion, while
// a bad blob concerns its own row.
Status MigrateBlobTable(MigrationDB& db, const BlobTable& table) {
  if (!MORVIX_TRY(Present(db, table.legacy_table, table.skip_message))) {
    return {};
  }
  int64_t count = 0;
  auto convert = [&](const MapRow& row) -> Status {
    const int64_t id = row.GetInt64("id");
    const std::vector<uint8_t> blob = row.GetBytes(table.blob_column);
    std::string json;
    // Without a check, every row yields some text to store. With one, the strict conversion is
    // used instead, so that a failure shows up here rather than as "{}".
    if (table.check == nullptr) {
      json = ConvertMessagePackToJSONSafe(
          blob, fmt::format("{}{}", table.context, id));
    } else {
      Result<std::string> converted = ConvertMessagePackToJSON(blob);
      // Folds a failed decode and a refused text into one status, so both are logged and skipped
      // in the same way. The check runs only on text that was really produced.
      Status readable = converted ? table.check(*converted)
                                  : Status(Fail(converted.error()));
      if (!readable) {
        logging::Warn(table.row_warning, "id", id, "error", readable.error());
        return {};
      }
      json = std::move(*converted);
    }
    const Params params = {id, json};
    Result<int64_t> inserted = db.Insert(table.insert, params);
    if (!inserted) return SkipRow(inserted.error(), table.row_warning, "id", id);
    ++count;
    return {};
  };
  MORVIX_TRY(ForEachRow(db, table.select, {}, table.read_error, convert));
  logging::Debug(table.summary_message, "count", count);
  return {};
}

}  // namespace

Status MigrateMetadata(MigrationDB& db) {
  // The check is set because one unreadable record would keep the document from opening, which is
  // worse than losing that row.
  return MigrateBlobTable(
      db, {.legacy_table = "metadata",
           .select = "SELECT id, metadata FROM metadata",
           .blob_column = "metadata",
           .insert = "INSERT INTO mrvx_metadata (id, metadata) VALUES (?, ?)",
           .context = "metadata ID=",
           .skip_message = "Old metadata table not found, skipping migration",
           .read_error = "failed to read metadata table",
           .row_warning = "Failed to migrate metadata",
           .summary_message = "Migrated metadata records",
           .check = CheckMetadataRecord});
}

Status MigrateValidations(MigrationDB& db) {
  // No check is set, so a blob that cannot be decoded is stored as "{}". The rowid serves as the
  // id.
  return MigrateBlobTable(
      db,
      {.legacy_table = "validations",
       .select = "SELECT rowid as id, obj FROM validations",
       .blob_column = "obj",
       .insert = "INSERT INTO mrvx_validations (id, validations) VALUES (?, ?)",
       .context = "validations ID=",
       .skip_message = "Old validations table not found, skipping migration",
       .read_error = "failed to read validations table",
       .row_warning = "Failed to migrate validations",
       .summary_message = "Migrated validations records"});
}

Status MigrateNodeTypes(MigrationDB& db) {
  // Ids are kept because content nodes refer to their type by number, and MigrateContentNodes
  // copies that number unchanged.
  return Copy(db,
              {.legacy_table = "n_type",
               .target_table = "mrvx_content_node_types",
               .sql = "INSERT INTO mrvx_content_node_types (id, name) "
                      "SELECT id, name FROM n_type",
               .skip_message = "Old n_type table not found, skipping migration",
               .summary_message = "Migrated node_type records (pure SQL)",
               .error_context = "failed to migrate node types"});
}

Status MigrateFeatureTypes(MigrationDB& db) {
  // Copies the "tag:" types along with the others; CleanupTagFeatureTypes later deletes those from
  // the current table.
  return Copy(db,
              {.legacy_table = "f_type",
               .target_table = "mrvx_content_node_feature_types",
               .sql = "INSERT INTO mrvx_content_node_feature_types (id, name) "
                      "SELECT id, name FROM f_type",
               .skip_message = "Old f_type table not found, skipping migration",
               .summary_message = "Migrated feature_type records (pure SQL)",
               .error_context = "failed to migrate feature types"});
}

Status MigrateContentNodes(MigrationDB& db) {
  // The column nt becomes content_node_type_id and pid becomes parent_id. Both hold ids, so they
  // stay right only while nodes and types keep their numbers.
  return Copy(
      db, {.legacy_table = "cn",
           .target_table = "mrvx_content_nodes",
           .sql = "INSERT INTO mrvx_content_nodes (id, content_node_type_id, "
                  "parent_id, idx) SELECT id, nt, pid, idx FROM cn",
           .skip_message = "Old cn table not found, skipping migration",
           .summary_message = "Migrated content_node records (pure SQL)",
           .error_context = "failed to migrate content nodes"});
}

Status MigrateContentNodeParts(MigrationDB& db) {
  // The column cn_id becomes content_node_id, which relies on content nodes keeping their ids.
  return Copy(
      db,
      {.legacy_table = "cnp",
       .target_table = "mrvx_content_node_parts",
       .sql = "INSERT INTO mrvx_content_node_parts (id, content_node_id, pos, "
              "content, content_idx) SELECT id, cn_id, pos, content, "
              "content_idx FROM cnp",
       .skip_message = "Old cnp table not found, skipping migration",
       .summary_message = "Migrated content_node_part records (pure SQL)",
       .error_context = "failed to migrate content node parts"});
}

}  // namespace morvix::legacy
