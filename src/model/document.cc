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
    : lock_(std::make_shared<DocumentLock>(parts.db.get())),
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
    record.Set("uuid", MetadataValue::Text(std::move(fresh)));
  }
  const MetadataValue* version = record.Get("version");
  if (version == nullptr || !version->IsString()) {
    record.Set("version", MetadataValue::Text("6.0.0"));
  }
  return doc;
}

DocumentLock::SwitchingGuard Document::ReadLockOneStatement() const {
  DocumentLock::SwitchingGuard guard(lock_.get());
  // The held root is read without its own guard: brought up to date here,
  // as its own read guard would (see content_node_row.cc).
  if (content_node_ != nullptr && content_node_->lock_ == lock_.get() &&
      content_node_->StaleLocked()) [[unlikely]] {
    content_node_->CatchUpForRead(guard);
  }
  return guard;
}

bool Document::GetDeleteOnClose() const {
  auto guard = ReadLockOneStatement();
  return delete_on_close_;
}

void Document::SetDeleteOnClose(bool delete_on_close) {
  auto guard = lock_->Write();
  delete_on_close_ = delete_on_close;
}

std::optional<std::string> Document::GetRef() const {
  auto guard = ReadLockOneStatement();
  return ref_;
}

void Document::SetRef(std::optional<std::string> ref) {
  auto guard = lock_->Write();
  ref_ = std::move(ref);
}

std::string Document::GetMrvxPath() const {
  auto guard = ReadLockOneStatement();
  return mrvx_path_;
}

const ContentNode::LinksPtr& Document::LinksLocked(bool attached) {
  // Made once, on first use (the document is owned by then); every node the
  // document makes shares them.
  std::call_once(links_made_, [this] {
    links_[0] = ContentNode::MakeLinks(
        {.lock = lock_, .repos = repos_, .owner = weak_from_this()});
    auto with_document = std::make_shared<ContentNode::Links>(*links_[0]);
    with_document->document = weak_from_this();
    with_document->attached = !with_document->document.expired();
    with_document->relatives = links_[0];
    links_[1] = std::move(with_document);
  });
  return links_[attached ? 1 : 0];
}

void Document::AttachLocked(ContentNode& node) {
  // The node's lock is this document's, held here: its readers read its
  // links under it (a node without a lock is a plain value for one thread).
  const ContentNode::Links& links = node.links();
  if (links.lock == lock_ && links.repos == repos_ && !links.tree_only) {
    node.links_ = LinksLocked(true);
    return;
  }
  auto attached = std::make_shared<ContentNode::Links>(
      *ContentNode::MakeLinks({.lock = links.lock,
                               .repos = links.repos,
                               .document = weak_from_this(),
                               .owner = weak_from_this()}));
  if (links.tree_only) {
    // A gap placeholder stays one.
    attached->tree_only = true;
    attached->relatives = links.relatives;
  }
  node.links_ = std::move(attached);
}

Status Document::LoadMetadata() {
  auto guard = lock_->ExclusiveRead();
  *metadata_ = MORVIX_TRY(repos_->Metadata().Get());
  metadata_loaded_ = true;
  return {};
}

Status Document::LoadRootNode() {
  auto guard = lock_->ExclusiveRead();
  NodeRecords roots = MORVIX_TRY(repos_->Navigation().FindRootNodes());
  if (roots.empty()) {
    content_node_.reset();
    return {};
  }
  content_node_ = std::make_shared<ContentNode>(std::move(roots.front()),
                                                LinksLocked(true));
  return {};
}

}  // namespace morvix::model
