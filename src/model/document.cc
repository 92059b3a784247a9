#include "model/document.h"

#include <mutex>
#include <utility>

#include "common/uuid.h"
#include "model/errors.h"

namespace morvix::model {

// Gives the option constructors access to the record under construction.
class DocumentOptionAccess {
 public:
  static void SetPath(Document& d, const std::string& path) {
    d.mrvx_path_ = path;
  }
  static void SetDeleteOnClose(Document& d, bool v) { d.delete_on_close_ = v; }
  static void SetInMemory(Document& d, bool v) { d.inmemory_ = v; }
  static void SetDetached(Document& d, bool v) { d.detached_ = v; }
  static DocumentMetadata& Metadata(Document& d) { return d.metadata_; }
};

Option WithMRVXPath(std::string path) {
  return [path = std::move(path)](Document& d) {
    DocumentOptionAccess::SetPath(d, path);
  };
}

Option WithMetadata(DocumentMetadata given) {
  return [given = std::move(given)](Document& d) {
    DocumentMetadata& metadata = DocumentOptionAccess::Metadata(d);
    if (!metadata.Data.has_value()) metadata.Data.emplace();
    metadata.ID = given.ID;
    if (!given.Data.has_value()) return;
    JsonMap user;
    for (const auto& [key, value] : *given.Data) {
      if (IsReservedMetadataKey(key)) {
        metadata.Data->insert_or_assign(key, value);
      } else {
        user.insert_or_assign(key, value.ToJson());
      }
    }
    if (!user.empty()) {
      metadata.Data->insert_or_assign(
          std::string(kUserMetadataKey),
          MetadataValue(JsonValue(std::move(user))));
    }
  };
}

Option WithDeleteOnClose(bool delete_on_close) {
  return [delete_on_close](Document& d) {
    DocumentOptionAccess::SetDeleteOnClose(d, delete_on_close);
  };
}

Option WithInMemory(bool in_memory) {
  return [in_memory](Document& d) {
    DocumentOptionAccess::SetInMemory(d, in_memory);
  };
}

Option WithDetached(bool detached) {
  return [detached](Document& d) {
    DocumentOptionAccess::SetDetached(d, detached);
  };
}

Option WithSource(std::shared_ptr<const SourceMetadata> source) {
  return [source = std::move(source)](Document& d) {
    DocumentOptionAccess::Metadata(d).Set("source", MetadataValue(source));
  };
}

Document::Document(RepositoryManagerPtr repos,
                   std::shared_ptr<db::Connection> db, model::Closer closer)
    : db_(std::move(db)), repos_(std::move(repos)), closer_(std::move(closer)) {
  metadata_.Data.emplace();
}

Document::~Document() = default;

Result<DocumentPtr> Document::NewDocumentWithDatabase(
    RepositoryManagerPtr repos, std::shared_ptr<db::Connection> db,
    model::Closer closer, std::span<const Option> options) {
  DocumentPtr doc(
      new Document(std::move(repos), std::move(db), std::move(closer)));
  for (const Option& option : options) {
    if (option) option(*doc);
  }
  DocumentMetadata& metadata = doc->metadata_;
  if (!metadata.Data.has_value()) metadata.Data.emplace();
  const MetadataValue* uuid = metadata.Get("uuid");
  if (uuid == nullptr || !uuid->IsString()) {
    std::string fresh = MORVIX_TRY(NewUuidV4());
    metadata.Set("uuid", JsonValue(std::move(fresh)));
  }
  const MetadataValue* version = metadata.Get("version");
  if (version == nullptr || !version->IsString()) {
    metadata.Set("version", JsonValue("6.0.0"));
  }
  return doc;
}

bool Document::GetDeleteOnClose() const {
  std::shared_lock lock(mu_);
  return delete_on_close_;
}

std::optional<std::string> Document::GetRef() const {
  std::shared_lock lock(mu_);
  return ref_;
}

void Document::SetRef(std::optional<std::string> ref) {
  std::unique_lock lock(mu_);
  ref_ = std::move(ref);
}

RepositoryManagerPtr Document::GetRepos() const {
  std::shared_lock lock(mu_);
  return repos_;
}

std::string Document::GetMRVXPath() const {
  std::shared_lock lock(mu_);
  return mrvx_path_;
}

Status Document::LoadMetadata() {
  std::unique_lock lock(mu_);
  std::shared_ptr<MetadataRepository> repo =
      repos_ ? repos_->Metadata() : nullptr;
  if (repo == nullptr) return {};
  metadata_ = MORVIX_TRY(repo->Get());
  metadata_loaded_ = true;
  return {};
}

Status Document::LoadRootNode() {
  std::unique_lock lock(mu_);
  std::shared_ptr<ContentNodeRepository> repo =
      repos_ ? repos_->ContentNode() : nullptr;
  if (repo == nullptr) return Fail(ErrRepositoryNotInitialized);
  ContentNodeList roots = MORVIX_TRY(repo->FindRootNodes());
  if (roots.empty()) {
    content_node_.reset();
    return {};
  }
  content_node_ = roots.front();
  content_node_->SetRepositoryManager(repos_);
  return {};
}

}  // namespace morvix::model
