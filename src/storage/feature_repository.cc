/*
 * Keeps features, their types and their node links in the database, with a cache of links beside
 * them. A write that affects the cache takes the connection's lock, runs its statement, calls
 * PrepareCacheWrite and only then changes the cache, so a failed statement leaves the cache alone.
 * Reads by node or key try the cache first, after dropping it if a rollback has made it stale, and
 * otherwise query the database. PreloadCache fills the cache with all links in one go.
 */
#include "storage/feature_repository.h"

#include <utility>

#include "storage/converters.h"
#include "storage/query_adapter.h"

namespace morvix::storage {

void FeatureRepository::DropStaleCache() {
  // The cache may hold writes that a rollback has since undone; comparing rollback generations
  // reveals that.
  cache_.DropIfRolledBack(q_->RollbackGeneration());
}

void FeatureRepository::PrepareCacheWrite() {
  // The cache is told both the generation and whether an outer transaction is open, because a
  // write made inside one can still be undone.
  cache_.BeforeWrite(q_->RollbackGeneration(), q_->InOuterTransaction());
}

model::Feature FeatureFromRow(db::FeatureRow row) {
  // The model's Value is the name of the feature type, which is why lookups by key in this class
  // compare Value.
  return model::Feature{.ID = row.ID,
                        .Value = std::move(row.TypeName),
                        .Data = TextFromDb(row.Data)};
}

namespace {

std::vector<model::Feature> FeaturesFromRows(std::vector<db::FeatureRow> rows) {
  std::vector<model::Feature> features;
  features.reserve(rows.size());
  for (db::FeatureRow& row : rows) {
    features.push_back(FeatureFromRow(std::move(row)));
  }
  return features;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writes.

Status FeatureRepository::Create(model::Feature& feature) {
  // Finding or creating the type and inserting the feature form one unit. The cache is not
  // touched, since it holds features by node and a new feature has no link until AddToNode.
  const int64_t id = MORVIX_TRY(q_->Atomically([&]() -> Result<int64_t> {
    Result<db::ContentNodeFeatureType> type =
        q_->GetFeatureTypeByName(feature.Value);
    if (!type.has_value()) {
      // Only a missing type leads to creating one; any other lookup error ends the unit. The new
      // type replaces the failed result, so type->ID below works on both paths.
      if (!Is(type.error(), db::ErrNoRows)) return Fail(type.error());
      type = q_->CreateFeatureType(feature.Value);
      if (!type.has_value()) return Fail(type.error());
    }
    db::ContentNodeFeature row = MORVIX_TRY(q_->CreateFeature(
        {.FeatureTypeID = type->ID, .Data = TextToDb(feature.Data)}));
    return row.ID;
  }));
  // Set outside the unit, so the caller's feature gets an ID only when the whole unit has
  // succeeded.
  feature.ID = id;
  return {};
}

Status FeatureRepository::Update(const model::Feature& feature) {
  auto lock = q_->Lock();
  // Unlike Create, an update does not add a missing type: the lookup error is returned and nothing
  // is written.
  db::ContentNodeFeatureType type =
      MORVIX_TRY(q_->GetFeatureTypeByName(feature.Value));
  MORVIX_TRY(q_->UpdateFeature({.ID = feature.ID,
                                .FeatureTypeID = type.ID,
                                .Data = TextToDb(feature.Data)}));
  // The lock is still held here, so cache changes follow the same order as the stored writes.
  PrepareCacheWrite();
  cache_.Replace(feature);
  return {};
}

Status FeatureRepository::Delete(int64_t id) {
  auto lock = q_->Lock();
  MORVIX_TRY(q_->DeleteFeature(id));
  PrepareCacheWrite();
  cache_.Erase(id);
  return {};
}

Status FeatureRepository::AddToNode(int64_t feature_id, int64_t node_id) {
  auto lock = q_->Lock();
  MORVIX_TRY(q_->AddFeatureToNode(
      {.ContentNodeID = node_id, .FeatureID = feature_id}));
  PrepareCacheWrite();
  // Without a loaded cache there is nothing to keep in step, and the extra read below is skipped.
  if (!cache_.loaded()) return {};
  // The link is stored; the cache takes the feature as the database holds
  // it, or is dropped when that read fails.
  Result<db::FeatureRow> stored = q_->GetFeatureByID(feature_id);
  if (stored.has_value()) {
    cache_.Link(node_id, FeatureFromRow(std::move(*stored)));
  } else {
    // The link is already stored, so the call still succeeds. Keeping the cache would leave it
    // without this link, so it is emptied instead.
    cache_.Clear();
  }
  return {};
}

Status FeatureRepository::RemoveFromNode(int64_t feature_id, int64_t node_id) {
  auto lock = q_->Lock();
  MORVIX_TRY(q_->RemoveFeatureFromNode(
      {.ContentNodeID = node_id, .FeatureID = feature_id}));
  PrepareCacheWrite();
  cache_.Unlink(node_id, feature_id);
  return {};
}

Status FeatureRepository::RemoveAllFromNode(int64_t node_id) {
  auto lock = q_->Lock();
  MORVIX_TRY(q_->RemoveAllFeaturesFromNode(node_id));
  PrepareCacheWrite();
  cache_.UnlinkNodes({node_id});
  return {};
}

void FeatureRepository::ForgetNodes(const std::vector<int64_t>& node_ids) {
  // The node deletion may itself be undone by a rollback, so this change is prepared like any
  // other cache write.
  PrepareCacheWrite();
  cache_.UnlinkNodes(node_ids);
}

// ---------------------------------------------------------------------------
// Reads.

Result<model::Feature> FeatureRepository::GetByID(int64_t id) {
  return FeatureFromRow(MORVIX_TRY(q_->GetFeatureByID(id)));
}

Result<std::vector<model::Feature>> FeatureRepository::FindAll() {
  return FeaturesFromRows(MORVIX_TRY(q_->ListAllFeatures()));
}

Result<int64_t> FeatureRepository::Count() { return q_->CountFeatures(); }

Result<std::vector<model::Feature>> FeatureRepository::FindByContentNodeID(
    int64_t node_id) {
  DropStaleCache();
  // An empty optional means the cache gave no answer, and the query below runs instead.
  if (auto cached = q_->FromCache(CacheRead::kSnapshot,
                                  [&] { return cache_.ForNode(node_id); });
      cached.has_value()) {
    return std::move(*cached);
  }
  return FeaturesFromRows(MORVIX_TRY(q_->ListFeaturesByContentNodeID(node_id)));
}

Result<std::optional<model::Feature>> FeatureRepository::FindStoredByKey(
    int64_t node_id, std::string_view key) {
  // One test serves both the cache lookup and the later replacement, so both pick the feature by
  // the same rule.
  const auto same_key = [key](const model::Feature& f) {
    return f.Value == key;
  };
  if (auto cached = q_->FromCache(CacheRead::kFile,
                                  [&] {
                                    // The staleness check runs inside the callback, as part of the
                                    // cache read itself, whereas FindByContentNodeID makes it
                                    // beforehand.
                                    DropStaleCache();
                                    return cache_.FirstForNode(node_id,
                                                               same_key);
                                  });
      cached.has_value()) {
    return std::move(*cached);
  }
  // Held from the query to the cache change, so that no write through this connection comes
  // between them.
  auto lock = q_->Lock();
  std::optional<model::Feature> found;
  Result<db::FeatureRow> row =
      q_->GetFeatureOfNodeByKey(node_id, std::string(key));
  if (row.has_value()) {
    found = FeatureFromRow(std::move(*row));
  } else if (!Is(row.error(), db::ErrNoRows)) {
    // A missing row is a normal outcome and leaves found empty; other errors return before the
    // cache is changed.
    return Fail(row.error());
  }
  // The write that follows works from the key as the file holds it, and so
  // does the cache from now on, which then keeps the write by row: the key
  // is listed once, as stored, whatever another connection did to it.
  if (cache_.loaded()) {
    PrepareCacheWrite();
    // An empty found is passed on too, so the cache also learns that the node has no such key in
    // the database.
    cache_.ReplaceFirstMatching(node_id, same_key, found);
  }
  return found;
}

Result<std::vector<model::FeatureTypeWithCount>>
FeatureRepository::GetAllTypesWithCounts() {
  std::vector<db::FeatureTypeWithCountRow> rows =
      MORVIX_TRY(q_->ListFeatureTypesWithCounts());
  std::vector<model::FeatureTypeWithCount> types;
  types.reserve(rows.size());
  for (db::FeatureTypeWithCountRow& row : rows) {
    types.push_back(model::FeatureTypeWithCount{
        .ID = row.ID, .Name = std::move(row.Name), .Count = row.Count});
  }
  return types;
}

Result<std::vector<model::FeatureWithNodeLink>>
FeatureRepository::ListAllWithNodeLinks() {
  std::vector<db::FeatureWithNodeLinkRow> rows =
      MORVIX_TRY(q_->ListAllFeaturesWithNodeLinks());
  std::vector<model::FeatureWithNodeLink> links;
  links.reserve(rows.size());
  for (db::FeatureWithNodeLinkRow& row : rows) {
    links.push_back(model::FeatureWithNodeLink{
        .Feature = FeatureFromRow(std::move(row.Feature)),
        .ContentNodeID = row.ContentNodeID});
  }
  return links;
}

std::optional<std::vector<int64_t>> FeatureRepository::CachedNodeIDsWithKey(
    std::string_view key) {
  DropStaleCache();
  // There is no fallback query: an empty optional tells the caller that the cache could not
  // answer, which differs from an empty list of nodes.
  return q_->FromCache(CacheRead::kSnapshot, [&] {
    return cache_.NodesWith(
        [key](const model::Feature& feature) { return feature.Value == key; });
  });
}

// ---------------------------------------------------------------------------
// Labelling cache.

Status FeatureRepository::PreloadCache() {
  auto lock = q_->Lock();
  std::optional<uint64_t> pinned;
  // Rows read inside an outer transaction may include changes that a rollback would undo, so the
  // load is tied to the current rollback generation. Outside one, pinned stays empty.
  if (q_->InOuterTransaction()) pinned = q_->RollbackGeneration();
  std::vector<db::FeatureWithNodeLinkRow> rows =
      MORVIX_TRY(q_->ListAllFeaturesWithNodeLinks());
  std::vector<std::pair<int64_t, model::Feature>> links;
  links.reserve(rows.size());
  for (db::FeatureWithNodeLinkRow& row : rows) {
    links.emplace_back(row.ContentNodeID,
                       FeatureFromRow(std::move(row.Feature)));
  }
  // Runs only after the read has succeeded, so a failed preload leaves the earlier cache in place.
  // The lock still held keeps writes through this connection from falling between the read and the
  // load.
  cache_.Load(std::move(links), pinned);
  return {};
}

void FeatureRepository::ClearCache() { cache_.Clear(); }

}  // namespace morvix::storage
