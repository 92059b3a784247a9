#include "model/document.h"

#include <utility>

#include "common/clock.h"
#include "common/uuid.h"
#include "db/connection.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/metadata.h"
#include "model/metadata_repository.h"
#include "model/node_repositories.h"

namespace morvix::model {

Document::Document(DocumentParts parts)
    : lock_(std::make_shared<DocumentLock>()),
      repos_(std::move(parts.repos)),
      db_(std::move(parts.db)),
      closer_(std::move(parts.closer)),
      metadata_(std::make_unique<DocumentMetadata>()),
      mrvx_path_(std::move(parts.mrvx_path)),
      delete_on_close_(parts.delete_on_close),
      clock_(&SystemClock()) {}

Document::~Document() {
  // The last reference went without a close (a host freed its handles):
  // close now, so the database and a temporary file do not outlive it.
  // Nothing can reach the record any more; the lock is not taken, since the
  // last reference may go on a thread that holds it (a node operation that
  // looked its document up). Node operations still running meet a closed
  // connection.
  if (!IsClosed()) CloseUnlocked();
}

Result<DocumentPtr> Document::New(DocumentParts parts,
                                  const DocumentMetadata& metadata) {
  if (parts.repos == nullptr || parts.db == nullptr) {
    return Fail(NewValidationError("document has no repository manager"));
  }
  DocumentPtr doc(new Document(std::move(parts)));
  DocumentMetadata& record = *doc->metadata_;
  record = metadata;
  if (!record.Data.has_value()) record.Data.emplace();
  const MetadataValue* uuid = record.Get("uuid");
  if (uuid == nullptr || !uuid->IsString()) {
    std::string fresh = MORVIX_TRY(NewUuidV4());
    record.Set("uuid", JsonValue(std::move(fresh)));
  }
  const MetadataValue* version = record.Get("version");
  if (version == nullptr || !version->IsString()) {
    record.Set("version", JsonValue("6.0.0"));
  }
  return doc;
}

bool Document::GetDeleteOnClose() const {
  auto guard = lock_->Read();
  return delete_on_close_;
}

void Document::SetDeleteOnClose(bool delete_on_close) {
  auto guard = lock_->Write();
  delete_on_close_ = delete_on_close;
}

std::optional<std::string> Document::GetRef() const {
  auto guard = lock_->Read();
  return ref_;
}

void Document::SetRef(std::optional<std::string> ref) {
  auto guard = lock_->Write();
  ref_ = std::move(ref);
}

std::string Document::GetMrvxPath() const {
  auto guard = lock_->Read();
  return mrvx_path_;
}

ContentNode::Wiring Document::WiringLocked(bool attached) {
  ContentNode::Wiring wiring{
      .lock = lock_, .repos = repos_, .owner = weak_from_this()};
  if (attached) wiring.document = weak_from_this();
  return wiring;
}

void Document::AttachLocked(ContentNode& node) {
  node.doc_ = weak_from_this();
  node.owner_ = weak_from_this();
  node.attached_ = true;
}

Status Document::LoadMetadata() {
  auto guard = lock_->Write();
  *metadata_ = MORVIX_TRY(repos_->Metadata().Get());
  metadata_loaded_ = true;
  return {};
}

Status Document::LoadRootNode() {
  auto guard = lock_->Write();
  NodeRecords roots = MORVIX_TRY(repos_->Navigation().FindRootNodes());
  if (roots.empty()) {
    content_node_.reset();
    return {};
  }
  content_node_ = std::make_shared<ContentNode>(std::move(roots.front()),
                                                WiringLocked(true));
  return {};
}

}  // namespace morvix::model
