// The metadata operations of Document: the stored record is read once,
// lazily, merged into memory, and written back whole after every change.
#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <utility>

#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/exception_repositories.h"
#include "model/feature_repository.h"
#include "model/metadata.h"
#include "model/metadata_repository.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"

namespace morvix::model {
namespace {

constexpr std::string_view kDefaultFilename = "document";

std::string TextOr(const MetadataValue* value, std::string fallback) {
  // A missing value and one of another JSON type both give the fallback, so callers need not tell
  // the two apart.
  if (value == nullptr || !value->IsString()) return fallback;
  return value->json().get<std::string>();
}

}  // namespace

// Merges by key: a stored value replaces the one in memory, and keys found only in memory stay.
// The loaded flag is set last, so a failed read leaves it false and the merge is tried again
// later. Needs the lock held exclusively, as it changes the shared metadata.
Status Document::EnsureMetadataLoadedLocked() {
  if (metadata_loaded_) return {};
  DocumentMetadata stored = MORVIX_TRY(repos_->Metadata().Get());
  if (stored.Data.has_value()) {
    if (!metadata_->Data.has_value()) metadata_->Data.emplace();
    for (auto& [key, value] : *stored.Data) {
      metadata_->Data->insert_or_assign(key, std::move(value));
    }
  }
  metadata_loaded_ = true;
  return {};
}

// The reference points into the document's own metadata, so it is good only under the lock. Data
// is made when absent, which lets callers search and insert without checking for it.
std::map<std::string, MetadataValue, std::less<>>&
Document::PreparedMetadataLocked() {
  // A failed load is retried by the next operation; this one works with the
  // metadata in memory.
  (void)EnsureMetadataLoadedLocked();
  if (!metadata_->Data.has_value()) metadata_->Data.emplace();
  return *metadata_->Data;
}

Status Document::SaveMetadataLocked() {
  MORVIX_TRY(repos_->Metadata().Set(*metadata_));
  // Memory and the stored record now agree, so a later load would have nothing to merge.
  metadata_loaded_ = true;
  return {};
}

// `before` has to be copied after the metadata was loaded and before the first change. A copy from
// before the load would, on a refused save, drop the loaded values while the loaded flag stays
// true, and nothing would read them again.
Status Document::SaveChangedMetadataLocked(DocumentMetadata before) {
  Status saved = SaveMetadataLocked();
  // A refused change is not kept: otherwise the next write that succeeds
  // would store it.
  if (!saved) *metadata_ = std::move(before);
  return saved;
}

// User entries live in one JSON object nested under a single key, apart from the reserved keys.
// When that entry is missing or not an object, an empty object takes its place in memory, so even
// a caller that only reads needs the exclusive lock.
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
  // A source record is ruled out before json() is asked for; it counts as an empty list, as does a
  // value that is not an array.
  if (it == data.end() || it->second.IsSource() ||
      !it->second.json().is_array()) {
    return items;
  }
  for (const JsonValue& element : it->second.json()) {
    // Elements that are not texts are left out, and a change writes back only what was gathered
    // here: adding "c" to ["a", 3, "b"] stores ["a", "b", "c"].
    if (element.is_string()) items.push_back(element.get<std::string>());
  }
  return items;
}

Status Document::AddToTextListLocked(std::string_view key,
                                     std::string_view item) {
  std::vector<std::string> items = TextListLocked(key);
  // An item already in the list is a success that writes nothing.
  if (std::ranges::find(items, item) != items.end()) return {};
  items.emplace_back(item);
  DocumentMetadata before = *metadata_;
  metadata_->Set(key, JsonValue(items));
  return SaveChangedMetadataLocked(std::move(before));
}

std::string Document::GetUuid() {
  // Exclusive although it returns a text, because the first use may load the stored metadata into
  // memory.
  auto guard = lock_->Write();
  PreparedMetadataLocked();
  return TextOr(metadata_->Get("uuid"), "");
}

std::string Document::GetVersion() {
  auto guard = lock_->Write();
  PreparedMetadataLocked();
  return TextOr(metadata_->Get("version"), "");
}

// Builds a separate flat copy, so changing the result does not touch the document. Reserved keys
// are copied first and the user entries are lifted out of their nested object after them; a user
// entry with the name of a reserved key therefore replaces it in the result.
DocumentMetadata Document::GetMetadata() {
  auto guard = lock_->Write();
  const MetadataMap& data = PreparedMetadataLocked();
  DocumentMetadata flat;
  flat.ID = metadata_->ID;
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
  return WithRepos(kWrite, [&](RepositoryManager&) -> Status {
    PreparedMetadataLocked();
    // Taken before UserMetadataMapLocked, which may itself add the nested object, so that a
    // refused save undoes that too.
    DocumentMetadata before = *metadata_;
    if (IsReservedMetadataKey(key)) {
      // Without a value a reserved key is not erased but set to a default MetadataValue; a user
      // key is erased below.
      metadata_->Set(key, value.value_or(MetadataValue()));
    } else {
      JsonMap& user = UserMetadataMapLocked();
      if (value.has_value()) {
        user.insert_or_assign(std::string(key), value->ToJson());
      } else {
        user.erase(std::string(key));
      }
    }
    return SaveChangedMetadataLocked(std::move(before));
  });
}

JsonMap Document::GetDocumentMetadataMap() {
  auto guard = lock_->Write();
  // Returned by value: the copy is made while the guard is still held.
  return UserMetadataMapLocked();
}

// Unlike SetMetadata, this does not look for reserved names: the key goes to the user entries
// whatever it is, so "uuid" set here leaves the document's own uuid alone.
Status Document::SetDocumentMetadataValue(std::string_view key,
                                          std::optional<JsonValue> value) {
  return WithRepos(kWrite, [&](RepositoryManager&) -> Status {
    PreparedMetadataLocked();
    DocumentMetadata before = *metadata_;
    JsonMap& user = UserMetadataMapLocked();
    if (value.has_value()) {
      user.insert_or_assign(std::string(key), std::move(*value));
    } else {
      user.erase(std::string(key));
    }
    return SaveChangedMetadataLocked(std::move(before));
  });
}

// The source may be held as a ready record, which is shared with the caller, or as a JSON object,
// which is parsed anew on each call. A missing value or one of another kind gives null.
std::shared_ptr<const SourceMetadata> Document::GetSource() {
  auto guard = lock_->Write();
  PreparedMetadataLocked();
  const MetadataValue* value = metadata_->Get("source");
  if (value == nullptr) return nullptr;
  if (value->IsSource()) return value->source();
  if (value->IsObject()) {
    return ParseSourceMetadata(&value->json().get_ref<const JsonMap&>());
  }
  return nullptr;
}

Status Document::SetSource(std::shared_ptr<const SourceMetadata> source) {
  auto guard = lock_->Write();
  PreparedMetadataLocked();
  DocumentMetadata before = *metadata_;
  metadata_->Set("source", MetadataValue(std::move(source)));
  return SaveChangedMetadataLocked(std::move(before));
}

Status Document::SaveMetadata() {
  return WithRepos(kWrite,
                   [&](RepositoryManager&) { return SaveMetadataLocked(); });
}

Result<std::vector<std::string>> Document::GetLabels() {
  return WithRepos(kWrite,
                   [&](RepositoryManager&) -> Result<std::vector<std::string>> {
                     // Reading the labels may first load the metadata, hence the write access for
                     // a getter.
                     return TextListLocked("labels");
                   });
}

Status Document::AddLabel(std::string_view label) {
  return WithRepos(kWrite, [&](RepositoryManager&) {
    return AddToTextListLocked("labels", label);
  });
}

Status Document::RemoveLabel(std::string_view label) {
  return WithRepos(kWrite, [&](RepositoryManager&) -> Status {
    std::vector<std::string> labels = TextListLocked("labels");
    // Removes every equal entry, so ["a", "b", "a"] without "a" is ["b"]. Zero removed is reported
    // as an error before the metadata is changed or saved.
    size_t removed = std::erase(labels, label);
    if (removed == 0) {
      return Fail(
          NewValidationError(fmt::format("label not found: {}", label)));
    }
    DocumentMetadata before = *metadata_;
    metadata_->Set("labels", JsonValue(labels));
    return SaveChangedMetadataLocked(std::move(before));
  });
}

std::vector<std::string> Document::GetMixins() {
  auto guard = lock_->Write();
  return TextListLocked("mixins");
}

Status Document::AddMixin(std::string_view mixin) {
  return WithRepos(kWrite, [&](RepositoryManager&) {
    return AddToTextListLocked("mixins", mixin);
  });
}

// Asks the stored record directly and leaves the metadata in memory alone, which is why a shared
// lock and one statement are enough. A closed document, a failed read and a record without data
// all give the default name.
std::string Document::GetDocumentFilename() {
  auto guard = ReadLockOneStatement();
  if (IsClosed()) return std::string(kDefaultFilename);
  Result<DocumentMetadata> stored = repos_->Metadata().Get();
  if (!stored.has_value() || !stored->Data.has_value()) {
    return std::string(kDefaultFilename);
  }
  // An empty text counts as absent, so the search moves on to the next key.
  auto non_empty_text = [](const MetadataMap& map,
                           std::string_view key) -> std::optional<std::string> {
    auto it = map.find(key);
    if (it == map.end() || !it->second.IsString()) return std::nullopt;
    std::string text = it->second.json().get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
  };
  const MetadataMap& data = *stored->Data;
  // The first non-empty text wins: with "path" empty and "filename" set to "a.pdf", the result is
  // "a.pdf" unless one of the keys between them holds a text. "source" counts here only as plain
  // text; its object form is searched afterwards.
  for (std::string_view key :
       {"path", "source", "source_document_name", "filename"}) {
    if (auto name = non_empty_text(data, key)) return *name;
  }
  auto source = data.find("source");
  if (source != data.end() && source->second.IsObject()) {
    const JsonValue& map = source->second.json();
    // The snake-case keys of other writers first, then the keys this
    // library writes for a source record.
    for (const char* key : {"original_filename", "original_path",
                            "originalFilename", "originalPath"}) {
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
  // Exclusive: the stored metadata may be loaded; the counts of one state.
  return WithRepos(
      kExclusiveRead,
      [&](RepositoryManager& repos) -> Result<DocumentStatistics> {
        PreparedMetadataLocked();
        DocumentStatistics stats;
        stats.Uuid = TextOr(metadata_->Get("uuid"), "");
        stats.Version = TextOr(metadata_->Get("version"), "");
        stats.GeneratedAt = Time::Now(*clock_).Local();
        std::vector<db::ContentNodeType> all =
            MORVIX_TRY(repos.ContentNodeTypes().FindAll());
        for (const db::ContentNodeType& type : all) {
          Result<int64_t> count = repos.Navigation().CountByTypeName(type.Name);
          // A type whose count fails is missing from both the per-type map and the total, and the
          // statistics still succeed; failing to list the types fails the whole call.
          if (!count.has_value()) continue;
          stats.NodeTypeCount[type.Name] = *count;
          stats.TotalNodes += *count;
        }
        // These three counts fall back to 0 on failure, so a 0 can mean either none or not
        // counted.
        stats.TotalTags = repos.Tags().Count().value_or(0);
        stats.TotalFeatures = repos.Features().Count().value_or(0);
        stats.TotalExceptions = repos.ContentExceptions().Count().value_or(0);
        return stats;
      });
}

}  // namespace morvix::model
