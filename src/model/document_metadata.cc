// The metadata operations of Document: the stored record is read once,
// lazily, merged into memory, and written back whole after every change.
#include <algorithm>
#include <mutex>
#include <utility>

#include "model/document.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

constexpr std::string_view kDefaultFilename = "document";

std::string TextOr(const MetadataValue* value, std::string fallback) {
  if (value == nullptr || !value->IsString()) return fallback;
  return value->json().get<std::string>();
}

}  // namespace

Status Document::EnsureMetadataLoadedLocked() {
  if (metadata_loaded_) return {};
  std::shared_ptr<MetadataRepository> repo =
      repos_ ? repos_->Metadata() : nullptr;
  if (repo != nullptr) {
    DocumentMetadata stored = MORVIX_TRY(repo->Get());
    if (stored.Data.has_value()) {
      if (!metadata_.Data.has_value()) metadata_.Data.emplace();
      for (auto& [key, value] : *stored.Data) {
        metadata_.Data->insert_or_assign(key, std::move(value));
      }
    }
  }
  metadata_loaded_ = true;
  return {};
}

MetadataMap& Document::PreparedMetadataLocked() {
  // A failed load is retried by the next operation; this one works with the
  // metadata in memory.
  (void)EnsureMetadataLoadedLocked();
  if (!metadata_.Data.has_value()) metadata_.Data.emplace();
  return *metadata_.Data;
}

Status Document::SaveMetadataLocked() {
  std::shared_ptr<MetadataRepository> repo =
      repos_ ? repos_->Metadata() : nullptr;
  if (repo == nullptr) return {};
  MORVIX_TRY(repo->Set(metadata_));
  metadata_loaded_ = true;
  return {};
}

JsonMap& Document::UserMetadataMapLocked() {
  MetadataMap& data = PreparedMetadataLocked();
  auto it = data.find(kUserMetadataKey);
  if (it == data.end() || !it->second.IsObject()) {
    it = data.insert_or_assign(std::string(kUserMetadataKey),
                               MetadataValue(JsonValue(JsonMap{})))
             .first;
  }
  return it->second.mutable_json().get_ref<JsonMap&>();
}

std::vector<std::string> Document::TextListLocked(std::string_view key) {
  MetadataMap& data = PreparedMetadataLocked();
  std::vector<std::string> items;
  auto it = data.find(key);
  if (it == data.end() || it->second.IsSource() ||
      !it->second.json().is_array()) {
    return items;
  }
  for (const JsonValue& element : it->second.json()) {
    if (element.is_string()) items.push_back(element.get<std::string>());
  }
  return items;
}

Status Document::AddToTextListLocked(std::string_view key,
                                     std::string_view item) {
  std::vector<std::string> items = TextListLocked(key);
  if (std::ranges::find(items, item) != items.end()) return {};
  items.emplace_back(item);
  metadata_.Set(key, JsonValue(items));
  return SaveMetadataLocked();
}

std::string Document::GetUUID() {
  std::unique_lock lock(mu_);
  PreparedMetadataLocked();
  return TextOr(metadata_.Get("uuid"), "");
}

std::string Document::GetVersion() {
  std::unique_lock lock(mu_);
  PreparedMetadataLocked();
  return TextOr(metadata_.Get("version"), "");
}

DocumentMetadata Document::GetMetadata() {
  std::unique_lock lock(mu_);
  const MetadataMap& data = PreparedMetadataLocked();
  DocumentMetadata flat;
  flat.ID = metadata_.ID;
  flat.Data.emplace();
  for (std::string_view key : kReservedMetadataKeys) {
    if (auto it = data.find(key); it != data.end()) {
      flat.Data->insert_or_assign(std::string(key), it->second);
    }
  }
  if (auto it = data.find(kUserMetadataKey);
      it != data.end() && it->second.IsObject()) {
    for (const auto& [key, value] : it->second.json().items()) {
      flat.Data->insert_or_assign(key, MetadataValue(value));
    }
  }
  return flat;
}

Status Document::SetMetadata(std::string_view key,
                             std::optional<MetadataValue> value) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  if (IsReservedMetadataKey(key)) {
    PreparedMetadataLocked();
    metadata_.Set(key, value.value_or(MetadataValue()));
  } else {
    JsonMap& user = UserMetadataMapLocked();
    if (value.has_value()) {
      user.insert_or_assign(std::string(key), value->ToJson());
    } else {
      user.erase(std::string(key));
    }
  }
  return SaveMetadataLocked();
}

JsonMap Document::GetDocumentMetadataMap() {
  std::unique_lock lock(mu_);
  return UserMetadataMapLocked();
}

Status Document::SetDocumentMetadataValue(std::string_view key,
                                          std::optional<JsonValue> value) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  JsonMap& user = UserMetadataMapLocked();
  if (value.has_value()) {
    user.insert_or_assign(std::string(key), std::move(*value));
  } else {
    user.erase(std::string(key));
  }
  return SaveMetadataLocked();
}

std::shared_ptr<const SourceMetadata> Document::GetSource() {
  std::unique_lock lock(mu_);
  PreparedMetadataLocked();
  const MetadataValue* value = metadata_.Get("source");
  if (value == nullptr) return nullptr;
  if (value->IsSource()) return value->source();
  if (value->IsObject()) {
    return ParseSourceMetadata(&value->json().get_ref<const JsonMap&>());
  }
  return nullptr;
}

void Document::SetSource(std::shared_ptr<const SourceMetadata> source) {
  std::unique_lock lock(mu_);
  PreparedMetadataLocked();
  metadata_.Set("source", MetadataValue(std::move(source)));
  (void)SaveMetadataLocked();
}

Result<std::vector<std::string>> Document::GetLabels() {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return TextListLocked("labels");
}

Status Document::AddLabel(std::string_view label) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return AddToTextListLocked("labels", label);
}

Status Document::RemoveLabel(std::string_view label) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  std::vector<std::string> labels = TextListLocked("labels");
  size_t removed = std::erase(labels, label);
  if (removed == 0) {
    return Fail(NewValidationError(fmt::format("label not found: {}", label)));
  }
  metadata_.Set("labels", JsonValue(labels));
  return SaveMetadataLocked();
}

std::vector<std::string> Document::GetMixins() {
  std::unique_lock lock(mu_);
  return TextListLocked("mixins");
}

Status Document::AddMixin(std::string_view mixin) {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  return AddToTextListLocked("mixins", mixin);
}

std::string Document::GetDocumentFilename() {
  std::shared_lock lock(mu_);
  std::shared_ptr<MetadataRepository> repo =
      repos_ ? repos_->Metadata() : nullptr;
  if (IsClosed() || repo == nullptr) return std::string(kDefaultFilename);
  Result<DocumentMetadata> stored = repo->Get();
  if (!stored.has_value() || !stored->Data.has_value()) {
    return std::string(kDefaultFilename);
  }
  auto non_empty_text = [](const MetadataMap& map,
                           std::string_view key) -> std::optional<std::string> {
    auto it = map.find(key);
    if (it == map.end() || !it->second.IsString()) return std::nullopt;
    std::string text = it->second.json().get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
  };
  const MetadataMap& data = *stored->Data;
  for (std::string_view key :
       {"path", "source", "source_document_name", "filename"}) {
    if (auto name = non_empty_text(data, key)) return *name;
  }
  auto source = data.find("source");
  if (source != data.end() && source->second.IsObject()) {
    const JsonValue& map = source->second.json();
    for (const char* key : {"original_filename", "original_path"}) {
      auto it = map.find(key);
      if (it != map.end() && it->is_string() &&
          !it->get_ref<const std::string&>().empty()) {
        return it->get<std::string>();
      }
    }
  }
  return std::string(kDefaultFilename);
}

Result<DocumentStatistics> Document::GetDocumentStatistics() {
  std::unique_lock lock(mu_);
  if (IsClosed()) return Fail(ErrDocumentClosed);
  PreparedMetadataLocked();
  DocumentStatistics stats;
  stats.UUID = TextOr(metadata_.Get("uuid"), "");
  stats.Version = TextOr(metadata_.Get("version"), "");
  stats.GeneratedAt = Time::Now(*clock_).Local();
  if (repos_ == nullptr) return stats;
  std::shared_ptr<ContentNodeTypeRepository> types = repos_->ContentNodeType();
  std::shared_ptr<ContentNodeRepository> nodes = repos_->ContentNode();
  if (types != nullptr) {
    std::vector<ContentNodeType> all = MORVIX_TRY(types->FindAll());
    for (const ContentNodeType& type : all) {
      if (nodes == nullptr) break;
      Result<int64_t> count = nodes->CountByTypeName(type.Name);
      if (!count.has_value()) continue;
      stats.NodeTypeCount[type.Name] = *count;
      stats.TotalNodes += *count;
    }
  }
  if (auto tags = repos_->Tag()) {
    if (Result<int64_t> n = tags->Count()) stats.TotalTags = *n;
  }
  if (auto features = repos_->Feature()) {
    if (Result<int64_t> n = features->Count()) stats.TotalFeatures = *n;
  }
  if (auto exceptions = repos_->ContentException()) {
    if (auto all = exceptions->FindAll()) {
      stats.TotalExceptions = static_cast<int64_t>(all->size());
    }
  }
  return stats;
}

}  // namespace morvix::model
