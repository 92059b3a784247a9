/*
 * Copies two legacy tables of msgpack blobs into mrvx_document_knowledge_features and
 * mrvx_knowledge_items. Both migrations go through ForEachMap, which decodes a blob into maps and
 * hands them on one at a time; their callbacks turn a map into parameters and insert it. A blob
 * that cannot be decoded is logged and passed over, while the error of a failed insert goes to
 * SkipRow, whose status decides whether the walk goes on.
 */
#include "legacy/knowledge_conversion.h"

#include "legacy/blob_json.h"
#include "legacy/map_fields.h"
#include "logging/logger.h"

namespace morvix::legacy {
namespace {

using msgpack::Value;

// The first of two keys that holds a text, else "".
std::string EitherText(const Value::Map& map, std::string_view key,
                       std::string_view fallback) {
  // An empty text under `key` still wins; `fallback` is read only when `key` is missing or holds
  // something other than a text.
  if (const std::string* text = TextField(map, key)) return *text;
  return TextOr(map, fallback);
}

int64_t Active(const Value::Map& item) {
  const Value* v = msgpack::Find(item, "active");
  if (v != nullptr && v->kind() == Value::Kind::kBool) return v->AsBool();
  return Float64OrInt64(v).value_or(1);
}

// Reads every blob of a legacy knowledge table as a list of maps and hands
// each map to `insert`.
Status ForEachMap(MigrationDB& db, std::string_view table,
                  std::string_view skip_message, std::string_view read_error,
                  std::string_view decode_warning,
                  const std::function<Status(const Value::Map&)>& insert) {
  // A file without the table has nothing to convert, which is a success and not an error.
  if (!MORVIX_TRY(TableExists(db, table))) {
    logging::Debug(skip_message);
    return {};
  }
  auto read = [&](const MapRow& row) -> Status {
    // NULL and an empty blob both come out empty here; GetBytes also unpacks a blob stored as
    // base64 text.
    const std::vector<uint8_t> blob = row.GetBytes("obj");
    if (blob.empty()) return {};
    Result<std::vector<Value::Map>> maps = DecodeMapList(blob);
    // One bad blob costs all of its own maps, but returning success lets the remaining rows be
    // read.
    if (!maps) {
      logging::Warn(decode_warning, "error", maps.error());
      return {};
    }
    // The first error from `insert` leaves the rest of this blob unread and ends the walk;
    // ForEachRow returns it without the read_error text.
    for (const Value::Map& map : *maps) MORVIX_TRY(insert(map));
    return {};
  };
  // The table name goes into the SQL unquoted and cannot be bound, so callers must pass a fixed
  // name, as both do here.
  return ForEachRow(db, "SELECT rowid as id, obj FROM " + std::string(table),
                    {}, read_error, read);
}

}  // namespace

Result<Params> KnowledgeItemValues(const Value::Map& item) {
  // A "uuid" text counts even when empty; "id" stands in only without one.
  const std::string* given = TextField(item, "uuid");
  std::string uuid = given != nullptr ? *given : TextOr(item, "id");
  // An empty text from either key ends up here: {"uuid": "", "id": "k1"} gets a random uuid, and
  // "k1" is still stored as the external id.
  if (uuid.empty()) uuid = MORVIX_TRY(NewRowUuid());
  std::string type_ref;
  std::string type_json;
  // A map fills both the reference and the JSON column; a plain string fills the reference and
  // leaves the JSON empty. Any other kind leaves both empty.
  if (const Value* type = msgpack::Find(item, "knowledgeItemType")) {
    if (type->kind() == Value::Kind::kMap) {
      type_ref = EitherText(type->AsMap(), "slug", "id");
      // A type that cannot be written as JSON leaves this text empty but keeps the reference found
      // above.
      type_json = ToJsonText(*type).value_or("");
    } else if (type->kind() == Value::Kind::kString) {
      type_ref = type->AsString();
    }
  }
  // The values are bound by position, so this order has to match the column list of the INSERT in
  // MigrateKnowledge. The uuid must also stay first, because the failure log there reads it from
  // the front.
  return Params{
      std::move(uuid),
      Float64OrInt64(msgpack::Find(item, "sequenceOrder")).value_or(0),
      TextOr(item, "description"),
      TextOr(item, "slug"),
      TextOr(item, "title"),
      std::move(type_ref),
      JsonField(item, "properties").value_or("{}"),
      TextOr(item, "id"),
      std::move(type_json),
      EitherText(item, "knowledgeSetId", "knowledge_set_id"),
      Active(item),
      EitherText(item, "searchText", "search_text"),
  };
}

Status MigrateDocumentKnowledgeFeatures(MigrationDB& db) {
  int64_t count = 0;
  MORVIX_TRY(ForEachMap(
      db, "document_knowledge_features",
      "Old document_knowledge_features table not found, skipping migration",
      "failed to read document_knowledge_features table",
      "Failed to unmarshal document_knowledge_features",
      [&](const Value::Map& map) -> Status {
        // A map without this text is still inserted, with an empty reference.
        const std::string ref = TextOr(map, "knowledgeFeatureRef");
        const Params params = {ref,
                               JsonField(map, "properties").value_or("{}")};
        Result<int64_t> inserted = db.Insert(
            "INSERT INTO mrvx_document_knowledge_features "
            "(knowledge_feature_ref, properties) VALUES (?, ?)",
            params);
        if (!inserted) {
          return SkipRow(inserted.error(),
                         "Failed to migrate document_knowledge_feature", "ref",
                         ref);
        }
        // Reached only after a successful insert, so skipped maps are not in the logged count.
        ++count;
        return {};
      }));
  logging::Debug("Migrated document_knowledge_features records", "count",
                 count);
  return {};
}

Status MigrateKnowledge(MigrationDB& db) {
  int64_t count = 0;
  MORVIX_TRY(ForEachMap(
      db, "knowledge", "Old knowledge table not found, skipping migration",
      "failed to read knowledge table", "Failed to unmarshal knowledge",
      [&](const Value::Map& map) -> Status {
        Result<Params> values = KnowledgeItemValues(map);
        // When no values could be made, their error takes the place of the insert's, so one branch
        // below handles both cases.
        Result<int64_t> inserted =
            values ? db.Insert(
                         "INSERT INTO mrvx_knowledge_items (uuid, "
                         "sequence_order, description, slug, title, "
                         "knowledge_item_type_ref, properties, external_id, "
                         "knowledge_item_type, knowledge_set_id, active, "
                         "search_text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                         "?, ?)",
                         *values)
                   : Result<int64_t>(Fail(values.error()));
        if (!inserted) {
          // std::get throws unless the first parameter holds a std::string, which
          // KnowledgeItemValues ensures by putting the uuid there.
          return SkipRow(
              inserted.error(), "Failed to migrate knowledge item", "uuid",
              values ? std::get<std::string>(values->front()) : std::string());
        }
        ++count;
        return {};
      }));
  logging::Debug("Migrated knowledge_items records", "count", count);
  return {};
}

}  // namespace morvix::legacy
