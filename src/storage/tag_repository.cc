/*
 * Stores tags and their links to nodes through the shared query adapter, and keeps an in-memory
 * cache of each node's tags in step with them. A write that affects cached links takes the
 * connection's lock, runs its statement, calls PrepareCacheWrite and then changes the cache, so a
 * failed statement leaves the cache alone. Reads that can use the cache first drop it if a
 * rollback made it stale, and go to the database or return nullopt when it has no answer.
 * PreloadCache is what fills it; a read that misses does not.
 */
#include "storage/tag_repository.h"

#include <cmath>
#include <string>
#include <utility>

#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

void TagRepository::DropStaleCache() {
  cache_.DropIfRolledBack(q_->RollbackGeneration());
}

// Belongs between a successful statement and the cache change. It hands over the rollback
// generation and whether an outer transaction is open, since a change made inside one may still be
// rolled back.
void TagRepository::PrepareCacheWrite() {
  cache_.BeforeWrite(q_->RollbackGeneration(), q_->InOuterTransaction());
}

// Create sends this form to the database, and Update also puts it in the cache, so a cached tag
// equals the one a fresh read would return.
model::Tag StoredTag(const model::Tag& tag) {
  model::Tag row = tag;
  row.TagValue = OptTextToDb(tag.TagValue);
  row.Uuid = OptTextToDb(tag.Uuid);
  row.GroupUuid = OptTextToDb(tag.GroupUuid);
  row.ParentGroupUuid = OptTextToDb(tag.ParentGroupUuid);
  row.Note = OptTextToDb(tag.Note);
  row.Status = OptTextToDb(tag.Status);
  row.OwnerUri = OptTextToDb(tag.OwnerUri);
  if (row.Data.has_value() && row.Data->empty()) row.Data.reset();
  if (row.Confidence.has_value() && std::isnan(*row.Confidence)) {
    row.Confidence.reset();
  }
  // The round trip through bool reduces the flag to 0 or 1.
  row.IsDirty = BoolToDb(BoolFromDb(tag.IsDirty));
  return row;
}

// ---------------------------------------------------------------------------
// Writes.

Status TagRepository::Create(model::Tag& tag) {
  // The cache is left alone: a new tag has no links yet, and AddToNode brings it in later. Just
  // the ID is copied back, so the caller's other fields stay as they were passed, not in stored
  // form.
  db::ContentNodeTag row = MORVIX_TRY(q_->CreateTag(StoredTag(tag)));
  tag.ID = row.ID;
  return {};
}

Status TagRepository::Update(const model::Tag& tag) {
  // Held across the statement and the cache change, so that another writer on this connection
  // cannot come in between and leave the two in a different order.
  auto lock = q_->Lock();
  const model::Tag row = StoredTag(tag);
  MORVIX_TRY(q_->UpdateTag(row));
  PrepareCacheWrite();
  cache_.Replace(row);
  return {};
}

Status TagRepository::Delete(int64_t id) {
  auto lock = q_->Lock();
  MORVIX_TRY(q_->DeleteTag(id));
  PrepareCacheWrite();
  cache_.Erase(id);
  return {};
}

Status TagRepository::AddToNode(int64_t tag_id, int64_t node_id) {
  auto lock = q_->Lock();
  MORVIX_TRY(q_->AddTagToNode({.ContentNodeID = node_id, .TagID = tag_id}));
  PrepareCacheWrite();
  // An unloaded cache has nothing to correct; a later PreloadCache reads this link from the
  // database.
  if (!cache_.loaded()) return {};
  // The link is stored; the cache takes the tag as the database holds it,
  // or is dropped when that read fails. Where another connection may have
  // changed the node's tags of that name since the cache was loaded, it
  // takes all of them as the file holds them.
  if (q_->NoOtherWriter()) {
    Result<db::ContentNodeTag> stored = q_->GetTagByID(tag_id);
    if (stored.has_value()) {
      cache_.Link(node_id, *stored);
    } else {
      cache_.Clear();
    }
    return {};
  }
  Result<model::TagList> linked = q_->ListTagsByContentNodeID(node_id);
  const model::Tag* tag = nullptr;
  if (linked.has_value()) {
    // The pointer refers into the linked list, which therefore has to stay unchanged until
    // KeepNameAsStored is done. It stays null both when the read failed and when the tag is not
    // among the node's tags; either way the cache is cleared, and the call still succeeds because
    // the link was written.
    for (const model::Tag& t : *linked) {
      if (t.ID == tag_id) tag = &t;
    }
  }
  if (tag == nullptr) {
    cache_.Clear();
    return {};
  }
  KeepNameAsStored(node_id, tag->Name, *linked);
  return {};
}

Status TagRepository::RemoveFromNode(int64_t tag_id, int64_t node_id) {
  auto lock = q_->Lock();
  MORVIX_TRY(
      q_->RemoveTagFromNode({.ContentNodeID = node_id, .TagID = tag_id}));
  PrepareCacheWrite();
  // The cache takes the node first, while this method takes the tag first. Both are int64_t, so
  // the compiler would not notice a swap.
  cache_.Unlink(node_id, tag_id);
  return {};
}

Status TagRepository::RemoveAllFromNode(int64_t node_id) {
  auto lock = q_->Lock();
  MORVIX_TRY(q_->RemoveAllTagsFromNode(node_id));
  PrepareCacheWrite();
  cache_.UnlinkNodes({node_id});
  return {};
}

void TagRepository::ForgetNodes(const std::vector<int64_t>& node_ids) {
  // Needed here too: the node deletion may sit in a transaction that is rolled back later, which
  // would bring the links back.
  PrepareCacheWrite();
  cache_.UnlinkNodes(node_ids);
}

// ---------------------------------------------------------------------------
// Reads.

Result<model::Tag> TagRepository::GetByID(int64_t id) {
  return q_->GetTagByID(id);
}

Result<model::Tag> TagRepository::GetByName(std::string_view name) {
  return q_->GetTagByName(std::string(name));
}

Result<model::TagList> TagRepository::FindAll() { return q_->ListAllTags(); }

Result<model::TagList> TagRepository::FindAllWithName(std::string_view name) {
  return q_->ListTagsByName(std::string(name));
}

Result<int64_t> TagRepository::Count() { return q_->CountTags(); }

// A miss goes to the database without loading the cache.
Result<model::TagList> TagRepository::FindByContentNodeID(int64_t node_id) {
  DropStaleCache();
  if (auto cached = q_->FromCache(CacheRead::kSnapshot,
                                  [&] { return cache_.ForNode(node_id); });
      cached.has_value()) {
    return std::move(*cached);
  }
  return q_->ListTagsByContentNodeID(node_id);
}

// Asks the cache under kFile, not kSnapshot. Without an answer it reads the node's tags under the
// lock and also uses them to correct a loaded cache. If the file holds tags a1, b2 and a3 and the
// name is that of a1 and a3, those two replace the cached tags of that name, b2's entry is
// untouched, and a1 and a3 are returned.
Result<model::TagList> TagRepository::FindStoredByName(int64_t node_id,
                                                       std::string_view name) {
  const auto other_name = [name](const model::Tag& tag) {
    return tag.Name != name;
  };
  if (auto cached = q_->FromCache(CacheRead::kFile,
                                  [&] {
                                    DropStaleCache();
                                    return cache_.ForNode(node_id);
                                  });
      cached.has_value()) {
    std::erase_if(*cached, other_name);
    return std::move(*cached);
  }
  auto lock = q_->Lock();
  model::TagList tags = MORVIX_TRY(q_->ListTagsByContentNodeID(node_id));
  if (cache_.loaded()) {
    PrepareCacheWrite();
    KeepNameAsStored(node_id, name, tags);
  }
  std::erase_if(tags, other_name);
  return tags;
}

void TagRepository::KeepNameAsStored(int64_t node_id, std::string_view name,
                                     const model::TagList& linked) {
  const auto same_name = [name](const model::Tag& tag) {
    return tag.Name == name;
  };
  model::TagList named;
  for (const model::Tag& tag : linked) {
    if (same_name(tag)) named.push_back(tag);
  }
  // An empty list is meaningful: the node then keeps no cached tag of this name.
  cache_.ReplaceMatching(node_id, same_name, named);
}

Result<std::vector<int64_t>> TagRepository::GetNodeIDsByTagID(int64_t tag_id) {
  return q_->ListNodeIDsByTagID(tag_id);
}

Result<std::vector<db::TagWithNodeRow>> TagRepository::FindByPrefix(
    std::string_view prefix) {
  // The prefix "inv" becomes the pattern "inv%".
  std::string pattern(prefix);
  pattern.push_back('%');
  return q_->ListTagsWithNodesByPrefix(pattern);
}

Result<std::vector<db::TagWithNodeLinkRow>>
TagRepository::ListAllWithNodeLinks() {
  return q_->ListAllTagsWithNodeLinks();
}

// An unset result means the cache could not answer, which differs from an empty list, where no
// cached node has the name.
std::optional<std::vector<int64_t>> TagRepository::CachedNodeIDsWithName(
    std::string_view name) {
  DropStaleCache();
  return q_->FromCache(CacheRead::kSnapshot, [&] {
    return cache_.NodesWith(
        [name](const model::Tag& tag) { return tag.Name == name; });
  });
}

std::optional<std::vector<int64_t>> TagRepository::CachedTaggedNodeIDs() {
  DropStaleCache();
  return q_->FromCache(CacheRead::kSnapshot, [&] {
    return cache_.NodesWith([](const model::Tag&) { return true; });
  });
}

// ---------------------------------------------------------------------------
// Labelling cache.

Status TagRepository::PreloadCache() {
  // Hold off writes between the read and the swap.
  auto lock = q_->Lock();
  // Rows read inside an outer transaction may include uncommitted writes, so the cache is tied to
  // the current rollback generation. Outside one, pinned stays unset.
  std::optional<uint64_t> pinned;
  if (q_->InOuterTransaction()) pinned = q_->RollbackGeneration();
  std::vector<db::TagWithNodeLinkRow> rows =
      MORVIX_TRY(q_->ListAllTagsWithNodeLinks());
  std::vector<std::pair<int64_t, model::Tag>> links;
  links.reserve(rows.size());
  for (db::TagWithNodeLinkRow& row : rows) {
    links.emplace_back(row.ContentNodeID, std::move(row.Tag));
  }
  cache_.Load(std::move(links), pinned);
  return {};
}

void TagRepository::ClearCache() { cache_.Clear(); }

}  // namespace morvix::storage
