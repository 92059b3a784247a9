/*
 * Builds and wires content nodes, answers their properties and stores changes to single fields.
 * Property reads copy out of record_ under FieldsLock. Setters take a write lock and then either
 * change memory only, as the index and the type do, or go through SetAndWriteBackLocked, which
 * writes the row and restores the field on failure. Changes made in memory only are noted in
 * fresh_, and the next successful write of the row carries them along.
 */
#include "model/content_node.h"

#include <re2/re2.h>

#include <bit>
#include <cmath>
#include <utility>

#include "db/errors.h"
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

constinit const ContentNode::Links ContentNode::kNoLinks{};

ContentNode::LinksPtr ContentNode::MakeLinks(Wiring wiring) {
  auto links = std::make_shared<Links>();
  links->lock = std::move(wiring.lock);
  links->repos = std::move(wiring.repos);
  // Has to come before the document is moved out of wiring, after which it would read as expired.
  // The flag stays true once the document is gone, which lets CheckDocumentOpenLocked tell a lost
  // document from one never given.
  links->attached = !wiring.document.expired();
  links->document = std::move(wiring.document);
  links->owner = std::move(wiring.owner);
  return links;
}

ContentNode::ContentNode(NodeRecord&& record, Wiring wiring)
    : record_(std::move(record)) {
  Wire(std::move(wiring));
}

ContentNode::ContentNode(const ContentNode& other) {
  // The members are assigned in the body rather than in an initializer list, so that the other
  // node's lock is already held when they are read.
  auto guard = other.FieldsLock();
  record_ = other.record_;
  links_ = other.links_;
  lock_ = other.lock_;
  fresh_ = other.fresh_;
  made_in_ = other.made_in_;
}

// Each step feeds the next: the lock comes from the new links, and the epoch and the creation mark
// come from that lock.
void ContentNode::Wire(Wiring wiring) {
  links_ = MakeLinks(std::move(wiring));
  lock_ = LockOf(links_);
  fresh_.ReadAt(EpochOf(lock_));
  made_in_ = MarkOf(lock_, record_);
}

RepositoryManagerPtr ContentNode::GetRepositoryManager() const {
  auto guard = FieldsLock();
  return links().repos;
}

// Links made here for an attached node leave the document out but keep the owner. MakeLinks then
// sets attached to false, so CheckDocumentOpenLocked passes for the relatives even after the
// document closes.
ContentNode::LinksPtr ContentNode::RelativeLinks() const {
  if (links_ == nullptr) return links_;
  if (links_->relatives != nullptr) return links_->relatives;
  // Links without the document are shared as they are: a node that was not
  // attached when wired never becomes so, and its document reads as gone.
  if (!links_->attached) return links_;
  return MakeLinks(Wiring{
      .lock = links_->lock, .repos = links_->repos, .owner = links_->owner});
}

std::shared_ptr<Document> ContentNode::GetDocument() const {
  auto guard = DocumentLock::ReadOneStatement(lock_);
  return links().document.lock();
}

std::shared_ptr<Document> ContentNode::GetOwner() const {
  auto guard = DocumentLock::ReadOneStatement(lock_);
  return links().owner.lock();
}

// For nodes a, b, null, c, with a and b owned by one document and c by another, the runs end at 2,
// 3 and 4, and the middle one has a null owner.
std::vector<ContentNode::OwnerRun> ContentNode::OwnersOf(
    const ContentNodeList& nodes) {
  std::vector<OwnerRun> runs;
  // Whether two weak references name one document (without locking either).
  auto same = [](const std::weak_ptr<Document>& a,
                 const std::weak_ptr<Document>& b) {
    // Neither reference ordering before the other means that both share one control block, a test
    // that still works after the document is gone.
    return !a.owner_before(b) && !b.owner_before(a);
  };
  for (size_t i = 0; i < nodes.size();) {
    if (nodes[i] == nullptr) {
      // A null node extends a preceding run that has no owner, rather than opening a second one
      // beside it.
      if (runs.empty() || runs.back().owner != nullptr) runs.emplace_back();
      runs.back().end = ++i;
      continue;
    }
    // The guard lasts for this pass of the outer loop, which ends at a null node or at another
    // lock. The lock of one document is thus released before the next is taken.
    DocumentLock* const lock = nodes[i]->lock_;
    auto guard = DocumentLock::ReadOneStatement(lock);
    while (i < nodes.size() && nodes[i] != nullptr && nodes[i]->lock_ == lock) {
      const std::weak_ptr<Document>& owner = nodes[i]->links().owner;
      std::shared_ptr<Document> locked = owner.lock();
      size_t end = i + 1;
      while (end < nodes.size() && nodes[end] != nullptr &&
             nodes[end]->lock_ == lock &&
             same(nodes[end]->links().owner, owner)) {
        ++end;
      }
      // Compares the locked pointers, so neighbours from two different documents that are both
      // gone fall into one null run.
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
  if (!links().attached) return {};
  // A node sharing its document's lock asks the lock, which knows whether
  // the document is closed or gone; a node made without one (and set as a
  // document's root) asks the document.
  if (lock_ != nullptr) {
    if (lock_->DocumentClosed()) return Fail(ErrDocumentClosed);
    return {};
  }
  std::shared_ptr<Document> doc = links().document.lock();
  if (doc == nullptr || doc->IsClosed()) return Fail(ErrDocumentClosed);
  return {};
}

Status ContentNode::NeedsRepositoriesLocked() const {
  if (links().repos == nullptr) return Fail(ErrRepositoryNotInitialized);
  return {};
}

// Stricter than NeedsRepositoriesLocked: a node that has the tree's repositories alone passes that
// check but fails this one.
Status ContentNode::NeedsManagerLocked() const {
  if (!HasManagerLocked()) return Fail(ErrRepositoryNotInitialized);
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
  auto guard = FieldsLock();
  // The bits are kept as they are, so a negative row id would appear as a large unsigned number,
  // -1 as 18446744073709551615.
  return std::bit_cast<uint64_t>(record_.Row.ID);
}

std::optional<uint64_t> ContentNode::GetParentID() const {
  auto guard = FieldsLock();
  if (!record_.Row.ParentID.has_value()) return std::nullopt;
  return std::bit_cast<uint64_t>(*record_.Row.ParentID);
}

int64_t ContentNode::GetTypeID() const {
  auto guard = FieldsLock();
  return record_.Row.ContentNodeTypeID;
}

std::string ContentNode::GetNodeType() const {
  auto guard = FieldsLock();
  return record_.Type;
}

std::string ContentNode::GetContent() const {
  auto guard = FieldsLock();
  return record_.Content.str();
}

SharedText ContentNode::GetContentText() const {
  auto guard = FieldsLock();
  return record_.Content;
}

std::optional<int64_t> ContentNode::GetIndex() const {
  auto guard = FieldsLock();
  return record_.Row.Idx;
}

Status ContentNode::SetIndex(std::optional<int64_t> index) {
  auto guard = MORVIX_TRY(WriteLock());
  ChangeInMemoryLocked(kNodeIndex,
                       [&](NodeRecord& record) { record.Row.Idx = index; });
  return {};
}

std::string ContentNode::GetUuid() const {
  const uint64_t id = GetID();
  if (id == 0) return std::string();
  return std::to_string(id);
}

bool ContentNode::IsVirtual() const {
  auto guard = FieldsLock();
  return record_.Row.Virtual.value_or(0) != 0;
}

// An absent confidence also reads as 0.0; HasConfidence tells the two cases apart.
double ContentNode::GetConfidence() const {
  auto guard = FieldsLock();
  return record_.Row.ConfidenceScore.value_or(0.0);
}

bool ContentNode::HasConfidence() const {
  auto guard = FieldsLock();
  return record_.Row.ConfidenceScore.has_value();
}

NodeRecord ContentNode::GetRecord() const {
  auto guard = FieldsLock();
  return record_;
}

bool ContentNode::IsRoot() const {
  auto guard = FieldsLock();
  return !record_.Row.ParentID.has_value();
}

// A root counts as a first child, and so does a child that has no index.
bool ContentNode::IsFirstChild() const {
  auto guard = FieldsLock();
  if (!record_.Row.ParentID.has_value()) return true;
  return !record_.Row.Idx.has_value() || *record_.Row.Idx == 0;
}

// ---------------------------------------------------------------------------
// Changes.

Status ContentNode::WriteBackLocked(const char* context, NodeFieldSet fields) {
  // Without repositories, or before the node has a row, the change stays in memory and counts as a
  // success.
  if (links().repos == nullptr) return {};
  const StoredRow row = RowLocked();
  if (!row.Stored()) return {};
  MORVIX_TRY_WRAP(row.Write(), context);
  // Pending fields join the ones asked for: after SetNodeType, a call of SetVirtual writes the
  // type together with the flag.
  MORVIX_TRY_WRAP(links().repos->NodeWrites().UpdateFields(
                      record_, fields | fresh_.unwritten()),
                  context);
  // Reached only when the update succeeded. Marking the fields as written any earlier would lose
  // the pending ones after a failed write.
  WrittenLocked();
  return {};
}

// Takes the writer from the caller instead of the node's own links, and leaves the error
// unwrapped. With with_index unset, the index is written only if it was already pending.
Status ContentNode::WritePlaceLocked(NodeWriter& writes, bool with_index) {
  const StoredRow row = RowLocked();
  if (!row.Stored()) return {};
  MORVIX_TRY(row.Write());
  NodeFieldSet fields = kNodeParent;
  if (with_index) fields |= kNodeIndex;
  MORVIX_TRY(writes.UpdateFields(record_, fields | fresh_.unwritten()));
  WrittenLocked();
  return {};
}

template <typename Change>
void ContentNode::ChangeInMemoryLocked(NodeFieldSet field, Change&& change) {
  ChangingLocked();
  change(record_);
  fresh_.ChangedInMemory(field);
}

void ContentNode::MoveLocked(std::optional<int64_t> parent,
                             std::optional<int64_t> index) {
  ChangingLocked();
  record_.Row.ParentID = parent;
  // An absent index keeps the present one, whereas an absent parent above turns the node into a
  // root.
  if (index.has_value()) record_.Row.Idx = index;
}

template <typename Field, typename Value>
Status ContentNode::SetAndWriteBackLocked(Field& field, Value&& value,
                                          const char* context,
                                          NodeFieldSet fields) {
  // Up to date before the field changes: a failed write then puts back
  // what is stored, and no catch-up on the way takes the new value away. A
  // write of the text leaves the text unread.
  MORVIX_TRY_WRAP(CatchUpLocked(/*with_text=*/!(fields & kNodeContent)),
                  context);
  ChangingLocked();
  Field before = std::exchange(field, std::forward<Value>(value));
  Status written = WriteBackLocked(context, fields);
  // Only this field goes back. Fields pending from earlier changes in memory remain pending, since
  // WrittenLocked was not reached.
  if (!written) field = std::move(before);
  return written;
}

Status ContentNode::SetContent(std::string content) {
  auto guard = MORVIX_TRY(WriteLockReplacingText());
  Status written =
      SetAndWriteBackLocked(record_.Content, SharedText(content),
                            "failed to persist content change", kNodeContent);
  // Once the new text is stored, the old one no longer needs reading. After a failure the restored
  // value may be a text that was never read, so it is fetched now.
  if (written) {
    fresh_.SetTextUnread(false);
  } else {
    ReadTextLocked();
  }
  return written;
}

Status ContentNode::SetNodeType(std::string_view type_name) {
  auto guard = MORVIX_TRY(WriteLock());
  MORVIX_TRY(NeedsRepositoriesLocked());
  // Resolved before the object changes, so a failure here leaves the node's type as it was.
  db::ContentNodeType type =
      MORVIX_TRY(links().repos->ContentNodeTypes().GetOrCreate(type_name));
  KeepTypeLocked();
  // The name and the type id change together, so that the record never pairs one type's name with
  // another's id. The row itself is not written here.
  ChangeInMemoryLocked(kNodeType, [&](NodeRecord& record) {
    record.Type = std::string(type_name);
    record.Row.ContentNodeTypeID = type.ID;
  });
  return {};
}

Status ContentNode::SetVirtual(bool is_virtual) {
  auto guard = MORVIX_TRY(WriteLock());
  MORVIX_TRY(CheckDocumentOpenLocked());
  return SetAndWriteBackLocked(record_.Row.Virtual, is_virtual ? 1 : 0,
                               "failed to persist virtual change",
                               kNodeVirtual);
}

Status ContentNode::SetConfidence(double confidence) {
  auto guard = MORVIX_TRY(WriteLock());
  MORVIX_TRY(CheckDocumentOpenLocked());
  return SetAndWriteBackLocked(record_.Row.ConfidenceScore, confidence,
                               "failed to persist confidence change",
                               kNodeConfidence);
}

Result<std::vector<ContentPart>> ContentNode::GetContentParts() const {
  auto guard = MORVIX_TRY(ReadLockOneStatement());
  MORVIX_TRY(NeedsManagerLocked());
  const std::optional<int64_t> id = ReadRowLocked();
  // A missing id and an id of 0 both give an empty list, without a query.
  if (id.value_or(0) == 0) return std::vector<ContentPart>();
  return links().repos->Navigation().GetContentParts(*id);
}

Status ContentNode::SetContentParts(const std::vector<ContentPart>& parts) {
  auto guard = MORVIX_TRY(WriteLock());
  MORVIX_TRY(NeedsManagerLocked());
  // Parts are stored by row id, so a new node needs its own row first.
  const int64_t id = MORVIX_TRY(
      StoreIfNewLocked("failed to save node before setting content parts"));
  return links().repos->NodeWrites().SetContentParts(id, parts);
}

Result<bool> ContentNode::Matches(std::string_view pattern) const {
  RE2::Options options;
  // A bad pattern is reported through the returned error, so RE2's own logging of it is switched
  // off.
  options.set_log_errors(false);
  RE2 re(pattern, options);
  if (!re.ok()) {
    return Fail(Wrap("invalid regex pattern", Error(re.error())));
  }
  // GetNodeType takes the lock itself and returns a copy, so neither compiling nor matching the
  // pattern holds up the document. The search is unanchored: "ag" matches "page", while "^ag$"
  // does not.
  return RE2::PartialMatch(GetNodeType(), re);
}

}  // namespace morvix::model
