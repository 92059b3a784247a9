#include "model/content_node.h"

#include <re2/re2.h>

#include <utility>

#include "model/document.h"
#include "model/errors.h"

namespace morvix::model {
namespace {

// True for a weak_ptr that was never given an owner (as opposed to one whose
// owner is gone).
bool NeverAttached(const std::weak_ptr<Document>& w) {
  std::weak_ptr<Document> empty;
  return !w.owner_before(empty) && !empty.owner_before(w);
}

}  // namespace

ContentNode::ContentNode(const ContentNode& other)
    : ID(other.ID),
      ParentID(other.ParentID),
      TypeID(other.TypeID),
      Type(other.Type),
      Content(other.Content),
      Index(other.Index),
      Virtual(other.Virtual),
      Confidence(other.Confidence),
      repo_(other.repo_),
      type_repo_(other.type_repo_),
      repos_(other.repos_),
      doc_(other.doc_.load()) {}

ContentNode& ContentNode::operator=(const ContentNode& other) {
  if (this == &other) return *this;
  ID = other.ID;
  ParentID = other.ParentID;
  TypeID = other.TypeID;
  Type = other.Type;
  Content = other.Content;
  Index = other.Index;
  Virtual = other.Virtual;
  Confidence = other.Confidence;
  repo_ = other.repo_;
  type_repo_ = other.type_repo_;
  repos_ = other.repos_;
  doc_.store(other.doc_.load());
  return *this;
}

void ContentNode::SetRepositoryManager(RepositoryManagerPtr manager) {
  repos_ = std::move(manager);
  if (repos_ != nullptr) {
    repo_ = repos_->ContentNode();
    type_repo_ = repos_->ContentNodeType();
  }
}

void ContentNode::SetRepositories(
    std::shared_ptr<ContentNodeRepository> repo,
    std::shared_ptr<ContentNodeTypeRepository> type_repo) {
  repo_ = std::move(repo);
  type_repo_ = std::move(type_repo);
}

void ContentNode::AttachDocument(std::weak_ptr<Document> doc) {
  doc_.store(std::move(doc));
}

std::shared_ptr<Document> ContentNode::GetDocument() const {
  return doc_.load().lock();
}

Status ContentNode::CheckDocumentOpen() const {
  std::weak_ptr<Document> weak = doc_.load();
  if (NeverAttached(weak)) return {};
  std::shared_ptr<Document> doc = weak.lock();
  if (doc == nullptr || doc->IsClosed()) return Fail(ErrDocumentClosed);
  return {};
}

std::string ContentNode::GetUUID() const {
  if (ID == 0) return std::string();
  return std::to_string(ID);
}

Status ContentNode::WriteBack(const char* context) {
  if (ID == 0 || repo_ == nullptr) return {};
  MORVIX_TRY_WRAP(repo_->Update(*this), context);
  return {};
}

Status ContentNode::SetContent(std::string content) {
  Content = std::move(content);
  return WriteBack("failed to persist content change");
}

Status ContentNode::SetNodeType(std::string_view type_name) {
  if (type_repo_ == nullptr) return Fail(ErrRepositoryNotInitialized);
  ContentNodeType type = MORVIX_TRY(type_repo_->GetOrCreate(type_name));
  Type = std::string(type_name);
  TypeID = type.ID;
  return {};
}

Status ContentNode::SetVirtual(bool is_virtual) {
  MORVIX_TRY(CheckDocumentOpen());
  Virtual = is_virtual;
  return WriteBack("failed to persist virtual change");
}

Status ContentNode::SetConfidence(double confidence) {
  MORVIX_TRY(CheckDocumentOpen());
  Confidence = confidence;
  return WriteBack("failed to persist confidence change");
}

Result<std::vector<ContentPart>> ContentNode::GetContentParts() const {
  std::shared_ptr<ContentNodeRepository> parts_repo =
      repos_ ? repos_->ContentNode() : nullptr;
  if (parts_repo == nullptr) return Fail(ErrRepositoryNotInitialized);
  if (ID == 0) return std::vector<ContentPart>();
  return parts_repo->GetContentParts(ID);
}

Status ContentNode::SetContentParts(const std::vector<ContentPart>& parts) {
  std::shared_ptr<ContentNodeRepository> parts_repo =
      repos_ ? repos_->ContentNode() : nullptr;
  if (parts_repo == nullptr) return Fail(ErrRepositoryNotInitialized);
  if (ID == 0) {
    if (repo_ == nullptr) return Fail(ErrRepositoryNotInitialized);
    MORVIX_TRY_WRAP(repo_->Create(*this),
                    "failed to save node before setting content parts");
  }
  return parts_repo->SetContentParts(ID, parts);
}

Result<bool> ContentNode::Matches(std::string_view pattern) const {
  RE2::Options options;
  options.set_log_errors(false);
  RE2 re(pattern, options);
  if (!re.ok()) {
    return Fail(Wrap("invalid regex pattern", Error(re.error())));
  }
  return RE2::PartialMatch(Type, re);
}

}  // namespace morvix::model
