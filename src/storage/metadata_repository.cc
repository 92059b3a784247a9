#include "storage/metadata_repository.h"

#include <utility>

#include "common/json_fields.h"
#include "common/json_writer.h"
#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {
namespace {

using Json = nlohmann::json;

// `json: cannot unmarshal string into the metadata field id`.
constexpr JsonFieldWording kMetadataWording{
    .wrong_kind =
        "json: cannot unmarshal {kind} into the metadata field "
        "{field}",
    .null_is_empty = true,
};

model::MetadataMap ToMetadataMap(const Json& object) {
  model::MetadataMap map;
  for (const auto& [key, value] : object.items()) {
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
  JsonFieldReader r = MORVIX_TRY(
      JsonFieldReader::Of(doc, "the metadata record", kMetadataWording));
  MORVIX_TRY(r.Uint("id", metadata.ID));
  if (const Json* data = MORVIX_TRY(r.Object("data"))) {
    metadata.Data = ToMetadataMap(*data);
  }
  if (metadata.Data.has_value() && !metadata.Data->empty()) return metadata;

  // The flat shape of converted older files: every top-level member, with
  // the entries of a "metadata" object laid over them.
  model::MetadataMap flat = ToMetadataMap(doc);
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
        WriteJsonFields(w, *value.source(), model::kSourceMetadataKeys);
        w.EndObject();
      } else {
        w.Value(value.json());
      }
    }
    w.EndObject();
  }
  w.EndObject();
  std::string text = MORVIX_TRY(std::move(w).Finish());
  return std::optional<std::string>(std::move(text));
}

Result<model::DocumentMetadata> MetadataRepository::Get() {
  Result<db::Metadata> row = q_->GetMetadata();
  if (!row.has_value()) {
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
