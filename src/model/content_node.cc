#include "model/content_node.h"

#include <re2/re2.h>

#include <bit>
#include <cmath>
#include <utility>

#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/node_repositories.h"

namespace morvix::model {

ContentNode::ContentNode(std::string type, std::string content) {
  record_.Type = std::move(type);
  record_.Content = std::move(content);
  record_.Row.Virtual = 0;
}

ContentNode::ContentNode(NodeRecord&& record, Wiring wiring)
    : record_(std::move(record)) {
  Wire(std::move(wiring));
}

ContentNode::ContentNode(const ContentNode& other) {
  auto guard = DocumentLock::Read(other.lock_);
  record_ = other.record_;
  lock_ = other.lock_;
  repos_ = other.repos_;
  doc_ = other.doc_;
  owner_ = other.owner_;
  attached_ = other.attached_;
  unwritten_ = other.unwritten_;
}

void ContentNode::Wire(Wiring wiring) {
  lock_ = std::move(wiring.lock);
  repos_ = std::move(wiring.repos);
  attached_ = !wiring.document.expired();
  doc_ = std::move(wiring.document);
  owner_ = std::move(wiring.owner);
}

std::shared_ptr<Document> ContentNode::GetDocument() const {
  auto guard = DocumentLock::Read(lock_);
  return doc_.lock();
}

std::shared_ptr<Document> ContentNode::GetOwner() const {
  auto guard = DocumentLock::Read(lock_);
  return owner_.lock();
}

std::vector<ContentNode::OwnerRun> ContentNode::OwnersOf(
    const std::vector<std::shared_ptr<ContentNode>>& nodes) {
  std::vector<OwnerRun> runs;
  // Whether two weak references name one document (without locking either).
  auto same = [](const std::weak_ptr<Document>& a,
                 const std::weak_ptr<Document>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
  };
  for (size_t i = 0; i < nodes.size();) {
    if (nodes[i] == nullptr) {
      if (runs.empty() || runs.back().owner != nullptr) runs.emplace_back();
      runs.back().end = ++i;
      continue;
    }
    const std::shared_ptr<DocumentLock> lock = nodes[i]->lock_;
    auto guard = DocumentLock::Read(lock);
    while (i < nodes.size() && nodes[i] != nullptr && nodes[i]->lock_ == lock) {
      const std::weak_ptr<Document>& owner = nodes[i]->owner_;
      std::shared_ptr<Document> locked = owner.lock();
      size_t end = i + 1;
      while (end < nodes.size() && nodes[end] != nullptr &&
             nodes[end]->lock_ == lock && same(nodes[end]->owner_, owner)) {
        ++end;
      }
      if (!runs.empty() && runs.back().owner == locked) {
        runs.back().end = end;
      } else {
        runs.push_back({end, std::move(locked)});
      }
      i = end;
    }
  }
  return runs;
}

Status ContentNode::CheckDocumentOpenLocked() const {
  if (!attached_) return {};
  // A node sharing its document's lock asks the lock, which knows whether
  // the document is closed or gone; a node made without one (and set as a
  // document's root) asks the document.
  if (lock_ != nullptr) {
    if (lock_->DocumentClosed()) return Fail(ErrDocumentClosed);
    return {};
  }
  std::shared_ptr<Document> doc = doc_.lock();
  if (doc == nullptr || doc->IsClosed()) return Fail(ErrDocumentClosed);
  return {};
}

Status ContentNode::NeedsRepositoriesLocked() const {
  if (repos_ == nullptr) return Fail(ErrRepositoryNotInitialized);
  return {};
}

Status ContentNode::CheckSameDocument(const ContentNode& other) const {
  // A node without a lock was never given a document; it may join this one.
  if (other.lock_ != nullptr && lock_ != nullptr && other.lock_ != lock_) {
    return Fail(ErrForeignNode);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Properties.

uint64_t ContentNode::GetID() const {
  auto guard = DocumentLock::Read(lock_);
  return std::bit_cast<uint64_t>(record_.Row.ID);
}

std::optional<uint64_t> ContentNode::GetParentID() const {
  auto guard = DocumentLock::Read(lock_);
  if (!record_.Row.ParentID.has_value()) return std::nullopt;
  return std::bit_cast<uint64_t>(*record_.Row.ParentID);
}

int64_t ContentNode::GetTypeID() const {
  auto guard = DocumentLock::Read(lock_);
  return record_.Row.ContentNodeTypeID;
}

std::string ContentNode::GetNodeType() const {
  auto guard = DocumentLock::Read(lock_);
  return record_.Type;
}

std::string ContentNode::GetContent() const {
  auto guard = DocumentLock::Read(lock_);
  return record_.Content.str();
}

SharedText ContentNode::GetContentText() const {
  auto guard = DocumentLock::Read(lock_);
  return record_.Content;
}

std::optional<int64_t> ContentNode::GetIndex() const {
  auto guard = DocumentLock::Read(lock_);
  return record_.Row.Idx;
}

void ContentNode::SetIndex(std::optional<int64_t> index) {
  auto guard = DocumentLock::Write(lock_);
  record_.Row.Idx = index;
  unwritten_ |= kNodeIndex;
}

std::string ContentNode::GetUuid() const {
  const uint64_t id = GetID();
  if (id == 0) return std::string();
  return std::to_string(id);
}

bool ContentNode::IsVirtual() const {
  auto guard = DocumentLock::Read(lock_);
  return record_.Row.Virtual.value_or(0) != 0;
}

double ContentNode::GetConfidence() const {
  auto guard = DocumentLock::Read(lock_);
  return record_.Row.ConfidenceScore.value_or(0.0);
}

bool ContentNode::HasConfidence() const {
  auto guard = DocumentLock::Read(lock_);
  return record_.Row.ConfidenceScore.has_value();
}

NodeRecord ContentNode::GetRecord() const {
  auto guard = DocumentLock::Read(lock_);
  return record_;
}

bool ContentNode::IsRoot() const {
  auto guard = DocumentLock::Read(lock_);
  return !record_.Row.ParentID.has_value();
}

bool ContentNode::IsFirstChild() const {
  auto guard = DocumentLock::Read(lock_);
  if (!record_.Row.ParentID.has_value()) return true;
  return !record_.Row.Idx.has_value() || *record_.Row.Idx == 0;
}

// ---------------------------------------------------------------------------
// Changes.

Status ContentNode::WriteBackLocked(const char* context, NodeFieldSet fields) {
  if (record_.Row.ID == 0 || repos_ == nullptr) return {};
  MORVIX_TRY_WRAP(
      repos_->NodeWrites().UpdateFields(record_, fields | unwritten_), context);
  unwritten_ = 0;
  return {};
}

Status ContentNode::WritePlaceLocked(NodeWriter& writes, bool with_index) {
  if (record_.Row.ID == 0) return {};
  NodeFieldSet fields = kNodeParent;
  if (with_index) fields |= kNodeIndex;
  MORVIX_TRY(writes.UpdateFields(record_, fields | unwritten_));
  unwritten_ = 0;
  return {};
}

Status ContentNode::StoreLocked() {
  MORVIX_TRY(NeedsRepositoriesLocked());
  MORVIX_TRY(repos_->NodeWrites().Create(record_));
  unwritten_ = 0;
  return {};
}

Status ContentNode::SetContent(std::string content) {
  auto guard = DocumentLock::Write(lock_);
  record_.Content = std::move(content);
  return WriteBackLocked("failed to persist content change", kNodeContent);
}

Status ContentNode::SetNodeType(std::string_view type_name) {
  auto guard = DocumentLock::Write(lock_);
  MORVIX_TRY(NeedsRepositoriesLocked());
  db::ContentNodeType type =
      MORVIX_TRY(repos_->ContentNodeTypes().GetOrCreate(type_name));
  record_.Type = std::string(type_name);
  record_.Row.ContentNodeTypeID = type.ID;
  unwritten_ |= kNodeType;
  return {};
}

Status ContentNode::SetVirtual(bool is_virtual) {
  auto guard = DocumentLock::Write(lock_);
  MORVIX_TRY(CheckDocumentOpenLocked());
  record_.Row.Virtual = is_virtual ? 1 : 0;
  return WriteBackLocked("failed to persist virtual change", kNodeVirtual);
}

Status ContentNode::SetConfidence(double confidence) {
  auto guard = DocumentLock::Write(lock_);
  MORVIX_TRY(CheckDocumentOpenLocked());
  record_.Row.ConfidenceScore = confidence;
  return WriteBackLocked("failed to persist confidence change",
                         kNodeConfidence);
}

Result<std::vector<ContentPart>> ContentNode::GetContentParts() const {
  auto guard = DocumentLock::Read(lock_);
  MORVIX_TRY(NeedsRepositoriesLocked());
  if (record_.Row.ID == 0) return std::vector<ContentPart>();
  return repos_->Navigation().GetContentParts(record_.Row.ID);
}

Status ContentNode::SetContentParts(const std::vector<ContentPart>& parts) {
  auto guard = DocumentLock::Write(lock_);
  MORVIX_TRY(NeedsRepositoriesLocked());
  if (record_.Row.ID == 0) {
    MORVIX_TRY_WRAP(StoreLocked(),
                    "failed to save node before setting content parts");
  }
  return repos_->NodeWrites().SetContentParts(record_.Row.ID, parts);
}

Result<bool> ContentNode::Matches(std::string_view pattern) const {
  RE2::Options options;
  options.set_log_errors(false);
  RE2 re(pattern, options);
  if (!re.ok()) {
    return Fail(Wrap("invalid regex pattern", Error(re.error())));
  }
  return RE2::PartialMatch(GetNodeType(), re);
}

}  // namespace morvix::model
