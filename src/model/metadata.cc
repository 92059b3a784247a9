#include "model/metadata.h"

#include <algorithm>

namespace morvix::model {
namespace {

// The text fields of SourceMetadata with their JSON keys, in field order
// ("headers" sits between "mimeType" and "lineageDocumentUuid").
struct TextField {
  const char* key;
  std::optional<std::string> SourceMetadata::*field;
};

constexpr TextField kLeadingFields[] = {
    {"originalFilename", &SourceMetadata::OriginalFilename},
    {"originalPath", &SourceMetadata::OriginalPath},
    {"checksum", &SourceMetadata::Checksum},
    {"cid", &SourceMetadata::CID},
    {"lastModified", &SourceMetadata::LastModified},
    {"created", &SourceMetadata::Created},
    {"connector", &SourceMetadata::Connector},
    {"mimeType", &SourceMetadata::MimeType},
};
constexpr const char* kHeadersKey = "headers";
constexpr TextField kTrailingFields[] = {
    {"lineageDocumentUuid", &SourceMetadata::LineageDocumentUuid},
    {"sourceDocumentUuid", &SourceMetadata::SourceDocumentUuid},
    {"pdfDocumentUuid", &SourceMetadata::PDFDocumentUuid},
};

}  // namespace

std::vector<std::pair<std::string, JsonValue>> SourceMetadata::JsonFields()
    const {
  std::vector<std::pair<std::string, JsonValue>> fields;
  auto add_texts = [&](std::span<const TextField> list) {
    for (const TextField& f : list) {
      if ((this->*f.field).has_value()) {
        fields.emplace_back(f.key, JsonValue(*(this->*f.field)));
      }
    }
  };
  add_texts(kLeadingFields);
  if (Headers.has_value())
    fields.emplace_back(kHeadersKey, JsonValue(*Headers));
  add_texts(kTrailingFields);
  return fields;
}

JsonValue SourceMetadata::ToJson() const {
  JsonValue out = JsonValue::object();
  for (auto& [key, value] : JsonFields()) out[key] = std::move(value);
  return out;
}

std::shared_ptr<SourceMetadata> ParseSourceMetadata(const JsonMap* map) {
  if (map == nullptr) return nullptr;
  auto source = std::make_shared<SourceMetadata>();
  auto take_texts = [&](std::span<const TextField> list) {
    for (const TextField& f : list) {
      auto it = map->find(f.key);
      if (it != map->end() && it->second.is_string()) {
        (*source).*f.field = it->second.get<std::string>();
      }
    }
  };
  take_texts(kLeadingFields);
  take_texts(kTrailingFields);
  if (auto it = map->find(kHeadersKey);
      it != map->end() && it->second.is_object()) {
    source->Headers = it->second.get_ref<const JsonMap&>();
  }
  return source;
}

const MetadataValue* DocumentMetadata::Get(std::string_view key) const {
  if (!Data.has_value()) return nullptr;
  auto it = Data->find(key);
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
