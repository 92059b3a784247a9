/*
 * Turns features whose type name starts with "tag:" into tag rows and links from content nodes to
 * those tags. MigrateTags brings either feature layout to one set of query columns, decodes each
 * blob into maps, and gives every new pair of uuid and name its own row id. Later occurrences of
 * the same pair add at most a link. TagWriter batches the writes and keeps tags ahead of the links
 * that name them, remembering the tags that failed, so Finish must run after the last row. The
 * working table ft_migr is filled before the query and dropped once the writer has finished.
 */
#include "legacy/tag_conversion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/clock.h"
#include "db/rows/feature_tag_box.h"
#include "legacy/batch_insert.h"
#include "legacy/blob_json.h"
#include "legacy/feature_conversion.h"
#include "legacy/map_fields.h"
#include "legacy/six_decimals.h"
#include "logging/logger.h"

namespace morvix::legacy {
namespace {

using msgpack::Value;

constexpr BatchTarget kTagTable = TargetOf<db::ContentNodeTag>();
constexpr BatchTarget kTagLinkTable = TargetOf<db::ContentNodeTagLink>();

// The order by feature id decides which occurrence of a tag comes first, and so whose values are
// stored and which id it gets. The uuid column is NULL since this layout has none, which leaves it
// to the blob.
constexpr std::string_view kTagQueryF =
    "SELECT s.id as feature_id, s.cn_id as content_node_id, f_type.name as "
    "feature_type_name, NULL as tag_uuid, s.binary_value FROM ft_migr s JOIN "
    "f_type ON s.f_type = f_type.id WHERE f_type.name LIKE 'tag:%' ORDER BY "
    "s.id";
// Gives the same column names as the query above, so one row handler reads both layouts.
constexpr std::string_view kTagQueryFt =
    "SELECT s.id as feature_id, s.cn_id as content_node_id, f_type.name as "
    "feature_type_name, s.tag_uuid as tag_uuid, s.binary_value FROM ft s "
    "JOIN f_type ON s.f_type = f_type.id WHERE f_type.name LIKE 'tag:%' "
    "ORDER BY s.id";

// Empty texts are stored as NULL, as the tag repository stores them.
std::optional<std::string> TextOrNull(const std::string& s) {
  if (s.empty()) return std::nullopt;
  return s;
}

// Where the data column stands among a tag row's values.
constexpr size_t kTagDataColumn = [] {
  // The position is looked up by name at compile time. A missing column would give the position
  // just past the end, which the assertion below turns into a build error.
  constexpr auto& columns = db::kResultColumns<db::ContentNodeTag>;
  return static_cast<size_t>(std::find(columns.begin(), columns.end(), "data") -
                             columns.begin());
}();
static_assert(kTagDataColumn < db::kResultColumns<db::ContentNodeTag>.size());

// The values of a converted tag's row: the row the tag repository writes,
// but for the data, which is JSON text here, as in every other converted
// JSON column.
Params TagParams(int64_t id, const std::string& name, const TagData& d) {
  Params params = RowParams(
      db::ContentNodeTag{.ID = id,
                         .Name = name,
                         .TagValue = TextOrNull(d.value),
                         .StartPos = d.start,
                         .EndPos = d.end,
                         .Uuid = d.uuid,
                         .Confidence = d.confidence,
                         .GroupUuid = TextOrNull(d.group_uuid),
                         .ParentGroupUuid = TextOrNull(d.parent_group_uuid),
                         .CellIndex = d.cell_index,
                         .Idx = d.index,
                         .Note = TextOrNull(d.note),
                         .Status = TextOrNull(d.status),
                         .OwnerUri = TextOrNull(d.owner_uri),
                         .IsDirty = d.is_dirty ? 1 : 0});
  // Replaces whatever the row mapping put in this place; the record above leaves the data unset on
  // purpose of this step, and an empty text becomes NULL.
  params[kTagDataColumn] = Nullable(TextOrNull(d.data));
  return params;
}

// A tag waiting for its batch. Without a content node it is still stored, but gets no link.
struct PendingTag {
  int64_t id;
  std::string name;
  TagData data;
  std::optional<int64_t> content_node_id;
};

// Writes new tags in batches of kBatchRows with the links of those stored,
// and the further links of tags already met; no link ever names a tag
// that could not be stored.
class TagWriter {
 public:
  explicit TagWriter(MigrationDB& db) : db_(db) {
    pending_.reserve(kBatchRows);
  }

  // The id was chosen by the caller, so others can refer to the tag before it is written.
  Status AddTag(PendingTag tag) {
    pending_.push_back(std::move(tag));
    if (pending_.size() >= kBatchRows) return FlushTags();
    return {};
  }

  // Takes links to tags met before, which may still be waiting in the batch or may already have
  // failed.
  Status AddLink(NodeLink link) {
    extra_links_.push_back(link);
    if (extra_links_.size() >= kBatchRows) {
      return FlushLinks("Failed to flush existing tag links");
    }
    return {};
  }

  // Batches are otherwise written only when full, so whatever is left would be lost without this
  // call. The counts are complete only after it.
  Status Finish() {
    MORVIX_TRY(FlushTags());
    return FlushLinks("Failed to flush remaining existing tag links");
  }

  int64_t tags() const { return tags_; }
  int64_t links() const { return links_; }

 private:
  Status FlushTags() {
    if (pending_.empty()) return {};
    // Built in the order of pending_, so a row number in the callback and in the stored flags
    // below is also an index into pending_.
    std::vector<Params> rows;
    rows.reserve(pending_.size());
    for (const PendingTag& t : pending_) {
      rows.push_back(TagParams(t.id, t.name, t.data));
    }
    std::vector<bool> stored = MORVIX_TRY(InsertRows(
        db_, kTagTable, rows, "Failed to batch insert tags",
        [&](size_t row, const Error& error) {
          logging::Warn("Failed to migrate tag", "id", pending_[row].id, "name",
                        pending_[row].name, "error", error);
        }));
    std::vector<NodeLink> links;
    for (size_t i = 0; i < pending_.size(); ++i) {
      if (!stored[i]) {
        // Kept so that a later link to this tag is dropped by FlushLinks; the tag's own link is
        // left out here.
        failed_tags_.insert(pending_[i].id);
        continue;
      }
      ++tags_;
      if (pending_[i].content_node_id.has_value()) {
        links.push_back({*pending_[i].content_node_id, pending_[i].id});
      }
    }
    links_ += MORVIX_TRY(InsertLinks(db_, kTagLinkTable, links,
                                     "Failed to batch insert tag links",
                                     "Failed to migrate tag link", "tagId"));
    pending_.clear();
    return {};
  }

  Status FlushLinks(std::string_view batch_warning) {
    // Every tag a link names is written (or has failed) first.
    MORVIX_TRY(FlushTags());
    std::vector<NodeLink> links;
    for (const NodeLink& link : extra_links_) {
      // Tested after the flush above, when the fate of each tag named here is known.
      if (!failed_tags_.contains(link.target_id)) links.push_back(link);
    }
    links_ += MORVIX_TRY(InsertLinks(db_, kTagLinkTable, links, batch_warning,
                                     "Failed to migrate tag link", "tagId"));
    extra_links_.clear();
    return {};
  }

  MigrationDB& db_;
  std::vector<PendingTag> pending_;
  std::vector<NodeLink> extra_links_;
  // Grows over the writer's whole life, because a tag that failed in an early batch can be named
  // by a much later row.
  std::unordered_set<int64_t> failed_tags_;
  int64_t tags_ = 0;
  int64_t links_ = 0;
};

// The id the first new tag gets: one more than the highest stored; none
// when that is past the largest id.
Result<std::optional<int64_t>> FirstTagId(MigrationDB& db) {
  auto row = db.QueryRow(
      "SELECT COALESCE(MAX(id), 0) as max_id FROM mrvx_content_node_tags");
  // A conversion failure ends the migration. Any other failed query, like a missing row, starts
  // the ids at 1.
  if (!row && IsConversionFailure(row.error())) return Fail(row.error());
  if (!row || !row->has_value()) return 1;
  const int64_t max_id = (*row)->GetInt64("max_id");
  // Adding one to the largest 64-bit value would overflow. Otherwise a highest id of 41 gives 42,
  // and an empty table gives 1.
  if (max_id == std::numeric_limits<int64_t>::max()) return std::nullopt;
  return max_id + 1;
}

Status PrepareWorkingTable(MigrationDB& db) {
  MORVIX_TRY_WRAP(
      db.Exec("CREATE TABLE IF NOT EXISTS ft_migr (id INTEGER PRIMARY KEY, "
              "cn_id INTEGER, f_type INTEGER, binary_value BLOB, single "
              "INTEGER, tag_uuid TEXT)"),
      "failed to create ft_migr");
  // The table may be left over with rows in it, and their ids would clash with those inserted
  // next. Only a conversion failure stops here.
  if (Status emptied = db.Exec("DELETE FROM ft_migr");
      !emptied && IsConversionFailure(emptied.error())) {
    return emptied;
  }
  // Joins each feature to its value, giving the table the shape the tag query needs. Features
  // without a matching value row drop out, and a value shared by several features is copied for
  // each.
  MORVIX_TRY_WRAP(
      db.Exec("INSERT INTO ft_migr (id, cn_id, f_type, binary_value, single, "
              "tag_uuid) SELECT f.id, f.cn_id, f.f_type, f_value.binary_value, "
              "f_value.single, NULL FROM f JOIN f_value ON f_value.id = "
              "f.fvalue_id"),
      "failed to populate ft_migr");
  return {};
}

}  // namespace

TagData ExtractTagData(const Value::Map& map, std::string_view default_uuid) {
  TagData tag;
  if (const Value* value = msgpack::Find(map, "value")) {
    if (value->kind() == Value::Kind::kString) {
      tag.value = value->AsString();
    } else if (value->kind() == Value::Kind::kArray) {
      // Joins the non-empty strings with single spaces and passes over everything else: ["Total",
      // "", 5, "due"] gives "Total due". A value that is neither text nor array leaves the tag's
      // value as it was.
      for (const Value& part : value->AsArray()) {
        if (part.kind() != Value::Kind::kString || part.AsString().empty()) {
          continue;
        }
        if (!tag.value.empty()) tag.value += ' ';
        tag.value += part.AsString();
      }
    }
  }
  if (const Value* c = msgpack::Find(map, "confidence");
      c != nullptr && (c->IsFloat() || c->kind() == Value::Kind::kInt64)) {
    // Stored with six decimals, as written.
    if (const double confidence = SixDecimals(*c); std::isfinite(confidence)) {
      tag.confidence = confidence;
    }
  }
  const std::string* uuid = TextField(map, "uuid");
  // An empty uuid in the map counts as missing. The default may be empty too, and the caller then
  // decides what to do.
  tag.uuid =
      uuid != nullptr && !uuid->empty() ? *uuid : std::string(default_uuid);
  tag.start = AnyInteger(msgpack::Find(map, "start"));
  tag.end = AnyInteger(msgpack::Find(map, "end"));
  tag.cell_index = AnyInteger(msgpack::Find(map, "cell_index"));
  tag.index = AnyInteger(msgpack::Find(map, "index"));
  tag.group_uuid = TextOr(map, "group_uuid");
  tag.parent_group_uuid = TextOr(map, "parent_group_uuid");
  tag.note = TextOr(map, "note");
  tag.status = TextOr(map, "status");
  tag.owner_uri = TextOr(map, "owner_uri");
  // Only a real boolean is taken; a number such as 1 is ignored.
  if (const Value* dirty = msgpack::Find(map, "is_dirty");
      dirty != nullptr && dirty->kind() == Value::Kind::kBool) {
    tag.is_dirty = dirty->AsBool();
  }
  // An empty map, another kind of value or a text that cannot be written all leave no data, which
  // TagParams stores as NULL.
  if (const Value* data = msgpack::Find(map, "data");
      data != nullptr && data->kind() == Value::Kind::kMap &&
      !data->AsMap().empty()) {
    tag.data = ToJsonText(*data).value_or("");
  }
  return tag;
}

Status MigrateTags(MigrationDB& db) {
  logging::Debug("Tags migration - checking for tags to migrate");
  const FeatureLayout layout = MORVIX_TRY(DetectFeatureLayout(db));
  if (layout == FeatureLayout::kNone) {
    logging::Debug("No ft/f table found, skipping tag migration");
    return {};
  }
  if (layout == FeatureLayout::kF) {
    logging::Debug("Using legacy f + f_value schema for tag migration");
    // Must come before the query, which reads ft_migr in this layout.
    MORVIX_TRY(PrepareWorkingTable(db));
  }
  std::optional<int64_t> next_id = MORVIX_TRY(FirstTagId(db));
  TagWriter writer(db);
  // Row id of each tag by "uuid:name", across all rows of the query.
  std::unordered_map<std::string, int64_t> identities;
  // Pairs of content node and tag id already linked or waiting to be, so that no pair is sent
  // twice.
  std::set<std::pair<int64_t, int64_t>> linked;
  // Counts rows that could not be decoded and tags left without an id. Tags refused by the
  // database are not included; the writer logs those.
  int64_t failed = 0;
  auto take_row = [&](const MapRow& row) -> Status {
    const int64_t feature_id = row.GetInt64("feature_id");
    const std::optional<int64_t> node = row.GetNullableInt64("content_node_id");
    std::string name = row.GetString("feature_type_name");
    if (name.starts_with("tag:")) name.erase(0, 4);
    const std::vector<uint8_t> blob = row.GetBytes("binary_value");
    // An empty blob is treated like one that cannot be decoded: it adds one failure for the row
    // and the next row follows.
    Result<std::vector<Value::Map>> maps =
        blob.empty() ? Result<std::vector<Value::Map>>(Fail(Error("empty")))
                     : DecodeMapList(blob);
    if (!maps) {
      ++failed;
      return {};
    }
    const std::string default_uuid =
        row.GetNullableString("tag_uuid").value_or("");
    for (const Value::Map& map : *maps) {
      TagData tag = ExtractTagData(map, default_uuid);
      if (layout == FeatureLayout::kF) {
        // In this layout a missing cell index is taken from the index: an index of 3 alone gives 3
        // for both.
        if (!tag.cell_index.has_value()) tag.cell_index = tag.index;
      } else if (tag.uuid.empty()) {
        tag.uuid = fmt::format("tag-{}-{}-{}", feature_id, node.value_or(0),
                               SystemClock().Now().time_since_epoch().count());
      }
      // The name is part of the key, so one uuid used under two names makes two tags.
      const std::string identity = tag.uuid + ":" + name;
      if (auto known = identities.find(identity); known != identities.end()) {
        // The first occurrence supplies the stored values; a later one contributes only its node.
        // A tag found on node 5, then 8, then 5 again makes one row and two links.
        if (node.has_value() && linked.emplace(*node, known->second).second) {
          MORVIX_TRY(writer.AddLink({*node, known->second}));
        }
        continue;
      }
      // Checked after the lookup above, so known tags can still gain links once the ids have run
      // out.
      if (!next_id.has_value()) {
        ++failed;
        continue;
      }
      const int64_t id = *next_id;
      next_id = id < std::numeric_limits<int64_t>::max()
                    ? std::optional<int64_t>(id + 1)
                    : std::nullopt;
      // Recorded before the row is written. If the insert fails later, the tag stays known, and
      // its further links are dropped by the writer.
      identities.emplace(identity, id);
      // The writer makes this link itself when it stores the tag, so it is noted here to keep a
      // repeat from adding it again.
      if (node.has_value()) linked.emplace(*node, id);
      MORVIX_TRY(writer.AddTag({.id = id,
                                .name = name,
                                .data = std::move(tag),
                                .content_node_id = node}));
    }
    return {};
  };
  MORVIX_TRY(ForEachRow(db,
                        layout == FeatureLayout::kF ? kTagQueryF : kTagQueryFt,
                        {}, "failed to query tag features", take_row));
  // Writes the last partial batches, which the counts logged next depend on.
  MORVIX_TRY(writer.Finish());
  logging::Debug("Tag migration complete", "tags", writer.tags(), "links",
                 writer.links(), "failed", failed);
  // Tested in every layout that has features, so a leftover working table is removed as well. A
  // failed drop is ignored unless it is a conversion failure.
  if (MORVIX_TRY(TableExists(db, "ft_migr"))) {
    if (Status dropped = db.Exec("DROP TABLE IF EXISTS ft_migr");
        !dropped && IsConversionFailure(dropped.error())) {
      return dropped;
    }
  }
  return {};
}

Status CleanupTagFeatureTypes(MigrationDB& db) {
  logging::Debug("Cleaning up tag feature types");
  // Works on the current table, so it has an effect only after MigrateFeatureTypes has filled it.
  // The legacy f_type table, which the tag queries join, is not touched.
  Status deleted = db.Exec(
      "DELETE FROM mrvx_content_node_feature_types WHERE name LIKE 'tag:%'");
  if (!deleted) {
    return SkipRow(deleted.error(), "Failed to cleanup tag feature types");
  }
  return {};
}

}  // namespace morvix::legacy
