/*
 * Reads and writes the document's metadata record as JSON text. Get fetches the row and
 * MetadataToDomain parses it, trying the form with a data object first and the flat form after it.
 * Set goes the other way: MetadataFromDomain builds the text, which is compared with what is
 * stored, and the delete and insert are skipped when nothing would change.
 */
#include "storage/metadata_repository.h"

#include <utility>

#include "common/json_reader.h"
#include "common/json_writer.h"
#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {
namespace {

using Json = nlohmann::json;

Error CannotRead(const Json& value, std::string_view target) {
  return Errorf("json: cannot unmarshal {} into {}", value.type_name(), target);
}

model::MetadataMap ToMetadataMap(const Json& object) {
  model::MetadataMap map;
  for (const auto& [key, value] : object.items()) {
    // JsonNumbersToDoubles changes its argument in place, so it gets a copy and the parsed
    // document stays as it was read.
    Json copy = value;
    JsonNumbersToDoubles(copy);
    map.insert_or_assign(key, model::MetadataValue(std::move(copy)));
  }
  return map;
}

}  // namespace

Result<model::DocumentMetadata> MetadataToDomain(const db::Metadata& row) {
  model::DocumentMetadata metadata;
  if (!row.Metadata.has_value() || row.Metadata->empty()) return metadata;
  Json doc = MORVIX_TRY(ParseJson(*row.Metadata));
  if (doc.is_null()) return metadata;
  if (!doc.is_object()) return Fail(CannotRead(doc, "the metadata record"));

  if (const Json* id = FindKeyFold(doc, "id");
      id != nullptr && !id->is_null()) {
    // Negative and fractional numbers are refused: 7 is read, while -7 and 7.0 fail.
    if (!id->is_number_unsigned()) {
      return Fail(CannotRead(*id, "the metadata field id"));
    }
    metadata.ID = id->get<uint64_t>();
  }
  if (const Json* data = FindKeyFold(doc, "data");
      data != nullptr && !data->is_null()) {
    if (!data->is_object()) {
      return Fail(CannotRead(*data, "the metadata field data"));
    }
    metadata.Data = ToMetadataMap(*data);
  }
  if (metadata.Data.has_value() && !metadata.Data->empty()) return metadata;

  // The flat shape of converted older files: every top-level member, with
  // the entries of a "metadata" object laid over them.
  model::MetadataMap flat = ToMetadataMap(doc);
  // For example, {"title": "a", "lang": "x", "metadata": {"title": "b"}} gives title b and lang x,
  // and the metadata member itself stays in the map too.
  if (auto it = doc.find("metadata"); it != doc.end() && it->is_object()) {
    for (auto& [key, value] : ToMetadataMap(*it)) {
      flat.insert_or_assign(key, std::move(value));
    }
  }
  metadata.Data = std::move(flat);
  return metadata;
}

Result<std::optional<std::string>> MetadataFromDomain(
    const model::DocumentMetadata* metadata) {
  if (metadata == nullptr) return std::optional<std::string>();
  JsonWriter w;
  w.BeginObject();
  if (metadata->ID != 0) w.Key("id").Uint(metadata->ID);
  if (metadata->Data.has_value()) {
    w.Key("data").BeginObject();
    for (const auto& [key, value] : *metadata->Data) {
      w.Key(key);
      if (value.IsSource()) {
        w.BeginObject();
        for (const auto& [field, field_value] : value.source()->JsonFields()) {
          w.Key(field).Value(field_value);
        }
        w.EndObject();
      } else {
        w.Value(value.json());
      }
    }
    w.EndObject();
  }
  w.EndObject();
  // The writer calls above are not checked one by one; a value that could not be written shows up
  // here.
  std::string text = MORVIX_TRY(std::move(w).Finish());
  return std::optional<std::string>(std::move(text));
}

Result<model::DocumentMetadata> MetadataRepository::Get() {
  Result<db::Metadata> row = q_->GetMetadata();
  if (!row.has_value()) {
    // Only the missing row becomes an empty record. Other query errors are passed on, so that a
    // failed read is not taken for a document without metadata.
    if (Is(row.error(), db::ErrNoRows)) return model::DocumentMetadata();
    return Fail(row.error());
  }
  return MetadataToDomain(*row);
}

Status MetadataRepository::Set(const model::DocumentMetadata& metadata) {
  std::optional<std::string> text = MORVIX_TRY(MetadataFromDomain(&metadata));
  // Rewriting the stored record unchanged would only cost a write (and, on
  // a file, its syncs); a failed look is no reason not to write.
  if (Result<bool> stored = q_->IsOnlyMetadata(text); stored && *stored) {
    return {};
  }
  return q_->Atomically([&]() -> Status {
    MORVIX_TRY(q_->DeleteAllMetadata());
    MORVIX_TRY(q_->CreateMetadata(text));
    return {};
  });
}

}  // namespace morvix::storage
