/*
 * Converts document metadata between typed records and JSON. Parsing and writing a source record
 * both go through kSourceMetadataKeys, so the two directions share one key table. A MetadataValue
 * that holds a source record answers kind checks and ToJson from that record, whatever its JSON
 * member holds.
 */
#include "model/metadata.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/json_fields.h"

namespace morvix::model {

std::vector<std::pair<std::string, JsonValue>> SourceMetadata::JsonFields()
    const {
  std::vector<std::pair<std::string, JsonValue>> fields;
  ForEachJsonKey(*this, kSourceMetadataKeys,
                 [&](std::string_view key, const auto& field, JsonOmit omit) {
                   // Every key in the table is kOmitAbsent, so absent fields are skipped before
                   // the dereference.
                   if (!OmitJsonField(field, omit)) {
                     fields.emplace_back(key, JsonValue(*field));
                   }
                 });
  return fields;
}

JsonValue SourceMetadata::ToJson() const {
  // Starting from an object makes a record without fields {} instead of null.
  JsonValue out = JsonValue::object();
  for (auto& [key, value] : JsonFields()) out[key] = std::move(value);
  return out;
}

std::shared_ptr<SourceMetadata> ParseSourceMetadata(const JsonMap* map) {
  if (map == nullptr) return nullptr;
  auto source = std::make_shared<SourceMetadata>();
  TakeJsonKeys(*map, *source, kSourceMetadataKeys);
  return source;
}

MetadataValue::MetadataValue(JsonValue json) : json_(std::move(json)) {}

MetadataValue MetadataValue::Text(std::string text) {
  return MetadataValue(JsonValue(std::move(text)));
}

const JsonValue& MetadataValue::json() const {
  // Allocated once and never freed, so the returned reference stays valid even during static
  // destruction.
  static const JsonValue* const kNull = new JsonValue();
  return json_.has_value() ? *json_ : *kNull;
}

JsonValue& MetadataValue::mutable_json() {
  if (!json_.has_value()) json_ = JsonValue();
  return *json_;
}

bool MetadataValue::IsString() const { return !source_ && json().is_string(); }
bool MetadataValue::IsObject() const { return !source_ && json().is_object(); }
bool MetadataValue::IsNull() const { return !source_ && json().is_null(); }

JsonValue MetadataValue::ToJson() const {
  return source_ ? source_->ToJson() : json();
}

const MetadataValue* DocumentMetadata::Get(std::string_view key) const {
  if (!Data.has_value()) return nullptr;
  auto it = Data->find(key);
  // Map elements stay in place, so this pointer survives a Set of another key; a Set of the same
  // key changes the value behind it.
  return it == Data->end() ? nullptr : &it->second;
}

void DocumentMetadata::Set(std::string_view key, MetadataValue value) {
  if (!Data.has_value()) Data.emplace();
  Data->insert_or_assign(std::string(key), std::move(value));
}

bool IsReservedMetadataKey(std::string_view key) {
  return std::ranges::find(kReservedMetadataKeys, key) !=
         std::end(kReservedMetadataKeys);
}

}  // namespace morvix::model
