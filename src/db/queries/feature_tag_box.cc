/*
 * Runs the SQL that reads and writes the features, tags and bounding boxes of content nodes.
 * Features and tags are rows of their own, tied to nodes through link tables, while a box is keyed
 * by the id of its node. Creating a feature or tag and putting it on a node are therefore two
 * steps: the id returned by the first goes into the link given to the second. A method binds its
 * arguments to one constant statement, and the connection turns the result into row types.
 */
#include "db/queries/feature_tag_box.h"

#include <utility>

#include "db/column_reads.h"
#include "db/sql.h"

namespace morvix::db {
namespace {

constexpr Statement kCountFeatures{
    "SELECT COUNT(*) FROM mrvx_content_node_features"};

constexpr Statement kCreateFeature = InsertReturning<ContentNodeFeature>;

constexpr Statement kCreateFeatureType =
    InsertReturning<ContentNodeFeatureType>;

constexpr Statement kDeleteFeature{
    "DELETE FROM mrvx_content_node_features WHERE id = ?"};

// The reads of FeatureRow: features f with their types ft.
#define MORVIX_FEATURES_WITH_TYPES                 \
  "FROM mrvx_content_node_features f\n"            \
  "JOIN mrvx_content_node_feature_types ft ON f.feature_type_id = ft.id"

// The alias "f" says which table the row's own columns come from. It is needed because features
// and types both have an id, and a bare `id` would be ambiguous in the join.
constexpr Statement kGetFeatureByID =
    SelectOf<FeatureRow, "f", MORVIX_FEATURES_WITH_TYPES, "WHERE f.id = ?">;

// Compares with `=`, so the name must match as a whole; % and _ have no special meaning here,
// unlike in kListTagsWithNodesByPrefix.
constexpr Statement kGetFeatureTypeByName =
    Select<ContentNodeFeatureType,
           "FROM mrvx_content_node_feature_types WHERE name = ?">;

// The inner join to the types means that a feature whose type row does not exist is left out,
// although kCountFeatures counts it.
constexpr Statement kListAllFeatures =
    SelectOf<FeatureRow, "f", MORVIX_FEATURES_WITH_TYPES, "ORDER BY f.id">;

// The last piece is appended to the shared FROM and JOIN text, so it has to start with a further
// JOIN. Ordering by node id first puts the features of one node next to each other, which lets a
// reader group them in a single pass.
constexpr Statement kListAllFeaturesWithNodeLinks =
    SelectOf<FeatureWithNodeLinkRow, "f", MORVIX_FEATURES_WITH_TYPES,
             R"sql(JOIN mrvx_content_node_feature_links l ON f.id = l.feature_id
ORDER BY l.content_node_id, f.id)sql">;

// The LEFT JOIN keeps a type that has no features, as one row whose f columns are NULL. A count
// over a column of f gives 0 for it, where COUNT(*) would give 1.
constexpr Statement kListFeatureTypesWithCounts =
    SelectOf<FeatureTypeWithCountRow, "ft",
             R"sql(FROM mrvx_content_node_feature_types ft
LEFT JOIN mrvx_content_node_features f ON f.feature_type_id = ft.id
GROUP BY ft.id, ft.name
ORDER BY ft.id)sql">;

// The link table only picks the rows here; FeatureRow's columns still come from the features and
// their types.
constexpr Statement kListFeaturesByContentNodeID =
    SelectOf<FeatureRow, "f", MORVIX_FEATURES_WITH_TYPES,
             R"sql(JOIN mrvx_content_node_feature_links l ON f.id = l.feature_id
WHERE l.content_node_id = ?
ORDER BY f.id)sql">;

// The first (by id) of the node's features whose key is ?2. The node's
// links lead (CROSS JOIN keeps that order): a node has a few features, where
// one key may have a feature on every node of the document.
constexpr Statement kGetFeatureOfNodeByKey =
    SelectOf<FeatureRow, "f",
             R"sql(FROM mrvx_content_node_feature_links l
CROSS JOIN mrvx_content_node_features f
CROSS JOIN mrvx_content_node_feature_types ft
WHERE l.content_node_id = ?1 AND f.id = l.feature_id
  AND f.feature_type_id =
      (SELECT id FROM mrvx_content_node_feature_types WHERE name = ?2)
  AND ft.id = f.feature_type_id
ORDER BY l.feature_id
LIMIT 1)sql">;

#undef MORVIX_FEATURES_WITH_TYPES

// Names the link table only: the features themselves stay in their own table and may still be
// linked to other nodes.
constexpr Statement kRemoveAllFeaturesFromNode{
    "DELETE FROM mrvx_content_node_feature_links WHERE content_node_id = ?"};

constexpr Statement kUpdateFeature = Update<ContentNodeFeature>;

// A link has no generated id: its key is the pair of ids, so the insert binds the key columns as
// well.
constexpr Statement kAddFeatureToNode = InsertWithKey<ContentNodeFeatureLink>;

// The places are node id, then feature id. RemoveFeatureFromNode binds the link struct whole, so
// the order of its columns has to agree with this text.
constexpr Statement kRemoveFeatureFromNode{
    R"sql(DELETE FROM mrvx_content_node_feature_links
WHERE content_node_id = ? AND feature_id = ?)sql"};

constexpr Statement kCountTags{"SELECT COUNT(*) FROM mrvx_content_node_tags"};

constexpr Statement kCreateTag = InsertReturning<ContentNodeTag>;

constexpr Statement kDeleteTag{
    "DELETE FROM mrvx_content_node_tags WHERE id = ?"};

constexpr Statement kGetTagByID =
    Select<ContentNodeTag, "FROM mrvx_content_node_tags WHERE id = ?">;

// Several tags may share a name, as kListTagsByName allows for. With no ORDER BY, which of them
// comes back is not fixed.
constexpr Statement kGetTagByName =
    Select<ContentNodeTag,
           "FROM mrvx_content_node_tags WHERE name = ? LIMIT 1">;

constexpr Statement kListAllTags =
    Select<ContentNodeTag, "FROM mrvx_content_node_tags ORDER BY id">;

// A tag on three nodes gives three rows, and a tag on no node gives none; kListAllTags is the read
// that includes unlinked tags.
constexpr Statement kListAllTagsWithNodeLinks =
    Select<TagWithNodeLinkRow, R"sql(FROM mrvx_content_node_tags t
JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id
ORDER BY l.content_node_id, t.id)sql">;

// Written by hand because the result is one bare integer column and not a row type.
constexpr Statement kListNodeIDsByTagID{
    R"sql(SELECT content_node_id
FROM mrvx_content_node_tag_links
WHERE tag_id = ?
ORDER BY content_node_id)sql"};

constexpr Statement kListTagsByContentNodeID =
    SelectOf<ContentNodeTag, "t", R"sql(FROM mrvx_content_node_tags t
JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id
WHERE l.content_node_id = ?
ORDER BY t.id)sql">;

constexpr Statement kListTagsByName =
    Select<ContentNodeTag,
           "FROM mrvx_content_node_tags WHERE name = ? ORDER BY id">;

// The bound value is the whole LIKE pattern, so the % must come from the caller: 'ab%' finds 'ab'
// and 'abc', while 'ab' finds only that name. LIKE ignores ASCII case in SQLite by default.
// Ordering by uuid keeps the nodes of tags that share a uuid together, sorted by node id.
constexpr Statement kListTagsWithNodesByPrefix =
    Select<TagWithNodeRow, R"sql(FROM mrvx_content_node_tags t
JOIN mrvx_content_node_tag_links l ON t.id = l.tag_id
JOIN mrvx_content_nodes n ON l.content_node_id = n.id
WHERE t.name LIKE ?
ORDER BY t.uuid, n.id)sql">;

constexpr Statement kRemoveAllTagsFromNode{
    "DELETE FROM mrvx_content_node_tag_links WHERE content_node_id = ?"};

constexpr Statement kUpdateTag = Update<ContentNodeTag>;

constexpr Statement kAddTagToNode = InsertWithKey<ContentNodeTagLink>;

// The order of the places, node id and then tag id, must match the order in which
// ContentNodeTagLink is bound.
constexpr Statement kRemoveTagFromNode{
    R"sql(DELETE FROM mrvx_content_node_tag_links
WHERE content_node_id = ? AND tag_id = ?)sql"};

// The key is the node's id, which the caller knows beforehand, so it is bound with the coordinates
// and not left to the database.
constexpr Statement kCreateRectangularBoundingBox =
    InsertWithKeyReturning<RectangularBoundingBoxRow>;

constexpr Statement kDeleteRectangularBoundingBox{
    "DELETE FROM mrvx_rectangular_bounding_boxes WHERE content_node_id = ?"};

constexpr Statement kGetRectangularBoundingBoxByContentNodeID =
    Select<RectangularBoundingBoxRow,
           "FROM mrvx_rectangular_bounding_boxes WHERE content_node_id = ?">;

constexpr Statement kListRectangularBoundingBoxes =
    Select<RectangularBoundingBoxRow,
           "FROM mrvx_rectangular_bounding_boxes ORDER BY content_node_id">;

// Finds its row by the key, content_node_id, which is the last place in the text.
constexpr Statement kUpdateRectangularBoundingBox =
    Update<RectangularBoundingBoxRow>;

// Not one of the file format's named statements: the boxes of a node's
// children (the children as the children reads give them, with their type
// rows) in sibling order, for a box made from them.
constexpr Statement kListChildBoxes = SelectOf<RectangularBoundingBoxRow, "b",
                                               R"sql(FROM mrvx_content_nodes n
JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id
JOIN mrvx_rectangular_bounding_boxes b ON b.content_node_id = n.id
WHERE n.parent_id = ?
ORDER BY n.idx, n.id)sql">;

// Maps names to the statements above and is kept by hand, so a new constant needs its own entry
// here to show up in Statements(). The entries hold addresses, which stay valid because the
// constants have static storage.
constexpr NamedStatement kFeatureTagBoxStatements[] = {
    {"CountFeatures", &kCountFeatures},
    {"CreateFeature", &kCreateFeature},
    {"CreateFeatureType", &kCreateFeatureType},
    {"DeleteFeature", &kDeleteFeature},
    {"GetFeatureByID", &kGetFeatureByID},
    {"GetFeatureOfNodeByKey", &kGetFeatureOfNodeByKey},
    {"GetFeatureTypeByName", &kGetFeatureTypeByName},
    {"ListAllFeatures", &kListAllFeatures},
    {"ListAllFeaturesWithNodeLinks", &kListAllFeaturesWithNodeLinks},
    {"ListFeatureTypesWithCounts", &kListFeatureTypesWithCounts},
    {"ListFeaturesByContentNodeID", &kListFeaturesByContentNodeID},
    {"RemoveAllFeaturesFromNode", &kRemoveAllFeaturesFromNode},
    {"UpdateFeature", &kUpdateFeature},
    {"AddFeatureToNode", &kAddFeatureToNode},
    {"RemoveFeatureFromNode", &kRemoveFeatureFromNode},
    {"CountTags", &kCountTags},
    {"CreateTag", &kCreateTag},
    {"DeleteTag", &kDeleteTag},
    {"GetTagByID", &kGetTagByID},
    {"GetTagByName", &kGetTagByName},
    {"ListAllTags", &kListAllTags},
    {"ListAllTagsWithNodeLinks", &kListAllTagsWithNodeLinks},
    {"ListNodeIDsByTagID", &kListNodeIDsByTagID},
    {"ListTagsByContentNodeID", &kListTagsByContentNodeID},
    {"ListTagsByName", &kListTagsByName},
    {"ListTagsWithNodesByPrefix", &kListTagsWithNodesByPrefix},
    {"RemoveAllTagsFromNode", &kRemoveAllTagsFromNode},
    {"UpdateTag", &kUpdateTag},
    {"AddTagToNode", &kAddTagToNode},
    {"RemoveTagFromNode", &kRemoveTagFromNode},
    {"CreateRectangularBoundingBox", &kCreateRectangularBoundingBox},
    {"DeleteRectangularBoundingBox", &kDeleteRectangularBoundingBox},
    {"GetRectangularBoundingBoxByContentNodeID",
     &kGetRectangularBoundingBoxByContentNodeID},
    {"ListRectangularBoundingBoxes", &kListRectangularBoundingBoxes},
    {"UpdateRectangularBoundingBox", &kUpdateRectangularBoundingBox},
    {"ListChildBoxes", &kListChildBoxes},
};

}  // namespace
// Static, so the names and texts can be listed without a connection; the span refers to the
// constant table and owns nothing.
std::span<const NamedStatement> FeatureTagBoxQueries::Statements() {
  return kFeatureTagBoxStatements;
}

// ---------------------------------------------------------------------------
// Features

Result<int64_t> FeatureTagBoxQueries::CountFeatures() {
  return conn_->QueryOne<int64_t>(kCountFeatures);
}

// An id set in `row` is ignored, since WithoutKey drops it before binding; use the id of the
// returned row for AddFeatureToNode.
Result<ContentNodeFeature> FeatureTagBoxQueries::CreateFeature(
    const ContentNodeFeature& row) {
  return conn_->QueryOne<ContentNodeFeature>(kCreateFeature, WithoutKey(row));
}

// The insert binds each column but the id, and for a type that leaves only the name, so a plain
// string stands in for the row.
Result<ContentNodeFeatureType> FeatureTagBoxQueries::CreateFeatureType(
    const std::string& name) {
  return conn_->QueryOne<ContentNodeFeatureType>(kCreateFeatureType, name);
}

// Succeeds when no feature has this id, because the number of deleted rows is dropped.
Status FeatureTagBoxQueries::DeleteFeature(int64_t id) {
  return Discard(conn_->Exec(kDeleteFeature, id));
}

Result<FeatureRow> FeatureTagBoxQueries::GetFeatureByID(int64_t id) {
  return conn_->QueryOne<FeatureRow>(kGetFeatureByID, id);
}

// An unknown name fails with ErrNoRows; nothing is created on the way, so a caller that wants the
// type to exist follows up with CreateFeatureType.
Result<ContentNodeFeatureType> FeatureTagBoxQueries::GetFeatureTypeByName(
    const std::string& name) {
  return conn_->QueryOne<ContentNodeFeatureType>(kGetFeatureTypeByName, name);
}

// The key is compared with the name of the feature's type. Say it names type 3 and the node links
// features 4 (type 2), 9 and 12 (both type 3): 4 is filtered out, and the order by feature id with
// LIMIT 1 picks 9. An unknown key makes the subquery NULL, which equals nothing, so the read ends
// in ErrNoRows.
Result<FeatureRow> FeatureTagBoxQueries::GetFeatureOfNodeByKey(
    int64_t content_node_id, const std::string& key) {
  return conn_->QueryOne<FeatureRow>(kGetFeatureOfNodeByKey, content_node_id,
                                     key);
}

Result<std::vector<FeatureRow>> FeatureTagBoxQueries::ListAllFeatures() {
  return conn_->QueryMany<FeatureRow>(kListAllFeatures);
}

// Returns one row per link, not per feature: feature 5 on nodes 2 and 8 appears twice, once among
// the rows of each node.
Result<std::vector<FeatureWithNodeLinkRow>>
FeatureTagBoxQueries::ListAllFeaturesWithNodeLinks() {
  return conn_->QueryMany<FeatureWithNodeLinkRow>(
      kListAllFeaturesWithNodeLinks);
}

Result<std::vector<FeatureTypeWithCountRow>>
FeatureTagBoxQueries::ListFeatureTypesWithCounts() {
  return conn_->QueryMany<FeatureTypeWithCountRow>(kListFeatureTypesWithCounts);
}

// A node without features and an id that belongs to no node look the same here: both give an empty
// vector.
Result<std::vector<FeatureRow>>
FeatureTagBoxQueries::ListFeaturesByContentNodeID(int64_t content_node_id) {
  return conn_->QueryMany<FeatureRow>(kListFeaturesByContentNodeID,
                                      content_node_id);
}

Status FeatureTagBoxQueries::RemoveAllFeaturesFromNode(
    int64_t content_node_id) {
  return Discard(conn_->Exec(kRemoveAllFeaturesFromNode, content_node_id));
}

// KeyLast moves the id behind the other values to fit the WHERE at the end of the UPDATE. An id
// that is not found is not reported.
Status FeatureTagBoxQueries::UpdateFeature(const ContentNodeFeature& row) {
  return Discard(conn_->Exec(kUpdateFeature, KeyLast(row)));
}

// The link is bound as it stands, without WithoutKey, because both of its ids are part of the key
// and must be stored.
Status FeatureTagBoxQueries::AddFeatureToNode(
    const ContentNodeFeatureLink& link) {
  return Discard(conn_->Exec(kAddFeatureToNode, link));
}

// Removing a link that does not exist is a success, so callers need not check for it first.
Status FeatureTagBoxQueries::RemoveFeatureFromNode(
    const ContentNodeFeatureLink& link) {
  return Discard(conn_->Exec(kRemoveFeatureFromNode, link));
}

// ---------------------------------------------------------------------------
// Tags

Result<int64_t> FeatureTagBoxQueries::CountTags() {
  return conn_->QueryOne<int64_t>(kCountTags);
}

Result<ContentNodeTag> FeatureTagBoxQueries::CreateTag(
    const ContentNodeTag& row) {
  return conn_->QueryOne<ContentNodeTag>(kCreateTag, WithoutKey(row));
}

// Takes the tag's own row away; to take a tag off one node and keep it elsewhere, use
// RemoveTagFromNode.
Status FeatureTagBoxQueries::DeleteTag(int64_t id) {
  return Discard(conn_->Exec(kDeleteTag, id));
}

Result<ContentNodeTag> FeatureTagBoxQueries::GetTagByID(int64_t id) {
  return conn_->QueryOne<ContentNodeTag>(kGetTagByID, id);
}

// Suits callers for whom any tag of that name will do. ListTagsByName returns them all, by id,
// when the choice matters.
Result<ContentNodeTag> FeatureTagBoxQueries::GetTagByName(
    const std::string& name) {
  return conn_->QueryOne<ContentNodeTag>(kGetTagByName, name);
}

Result<std::vector<ContentNodeTag>> FeatureTagBoxQueries::ListAllTags() {
  return conn_->QueryMany<ContentNodeTag>(kListAllTags);
}

Result<std::vector<TagWithNodeLinkRow>>
FeatureTagBoxQueries::ListAllTagsWithNodeLinks() {
  return conn_->QueryMany<TagWithNodeLinkRow>(kListAllTagsWithNodeLinks);
}

// Reads ids from the link table alone, in ascending order, without loading the nodes. A tag that
// is on no node gives an empty vector.
Result<std::vector<int64_t>> FeatureTagBoxQueries::ListNodeIDsByTagID(
    int64_t tag_id) {
  return conn_->QueryMany<int64_t>(kListNodeIDsByTagID, tag_id);
}

Result<std::vector<ContentNodeTag>>
FeatureTagBoxQueries::ListTagsByContentNodeID(int64_t content_node_id) {
  return conn_->QueryMany<ContentNodeTag>(kListTagsByContentNodeID,
                                          content_node_id);
}

Result<std::vector<ContentNodeTag>> FeatureTagBoxQueries::ListTagsByName(
    const std::string& name) {
  return conn_->QueryMany<ContentNodeTag>(kListTagsByName, name);
}

// `pattern` goes to LIKE unchanged: nothing is appended or escaped, so an underscore in it matches
// any one character.
Result<std::vector<TagWithNodeRow>>
FeatureTagBoxQueries::ListTagsWithNodesByPrefix(const std::string& pattern) {
  return conn_->QueryMany<TagWithNodeRow>(kListTagsWithNodesByPrefix, pattern);
}

Status FeatureTagBoxQueries::RemoveAllTagsFromNode(int64_t content_node_id) {
  return Discard(conn_->Exec(kRemoveAllTagsFromNode, content_node_id));
}

// Changes the tag for the nodes that link to it at once, since they refer to its row by id and
// hold no copy.
Status FeatureTagBoxQueries::UpdateTag(const ContentNodeTag& row) {
  return Discard(conn_->Exec(kUpdateTag, KeyLast(row)));
}

Status FeatureTagBoxQueries::AddTagToNode(const ContentNodeTagLink& link) {
  return Discard(conn_->Exec(kAddTagToNode, link));
}

Status FeatureTagBoxQueries::RemoveTagFromNode(const ContentNodeTagLink& link) {
  return Discard(conn_->Exec(kRemoveTagFromNode, link));
}

// ---------------------------------------------------------------------------
// Bounding boxes

Result<RectangularBoundingBoxRow>
FeatureTagBoxQueries::CreateRectangularBoundingBox(
    const RectangularBoundingBoxRow& row) {
  // Bound whole, unlike the other creates here: dropping the key would lose the node the box
  // belongs to.
  return conn_->QueryOne<RectangularBoundingBoxRow>(
      kCreateRectangularBoundingBox, row);
}

Status FeatureTagBoxQueries::DeleteRectangularBoundingBox(
    int64_t content_node_id) {
  return Discard(conn_->Exec(kDeleteRectangularBoundingBox, content_node_id));
}

// A node without a box fails with ErrNoRows, so callers for whom a box is optional must handle
// that case apart from other errors.
Result<RectangularBoundingBoxRow>
FeatureTagBoxQueries::GetRectangularBoundingBoxByContentNodeID(
    int64_t content_node_id) {
  return conn_->QueryOne<RectangularBoundingBoxRow>(
      kGetRectangularBoundingBoxByContentNodeID, content_node_id);
}

Result<std::vector<RectangularBoundingBoxRow>>
FeatureTagBoxQueries::ListRectangularBoundingBoxes() {
  return conn_->QueryMany<RectangularBoundingBoxRow>(
      kListRectangularBoundingBoxes);
}

// The inner join leaves out children that have no box, so the result can be shorter than the list
// of children and positions in the two do not correspond.
Result<std::vector<RectangularBoundingBoxRow>>
FeatureTagBoxQueries::ListChildBoxes(int64_t parent_id) {
  std::vector<RectangularBoundingBoxRow> boxes;
  // The callback runs once per row and fills `boxes` through its reference capture; parent_id,
  // given after it, is the value bound to the statement. If the read fails, MORVIX_TRY returns the
  // error and the boxes gathered so far are dropped.
  MORVIX_TRY(conn_->QueryEach(
      kListChildBoxes,
      [&](RowReader& r) -> Status {
        // Read as the generic Scan reads the row, only faster: these rows
        // come once per child.
        RectangularBoundingBoxRow box;
        // Columns are read by position, so 0 to 4 must keep to the order of the row type's column
        // list. The && chain stops at the first column that cannot be read, and a half-filled box
        // is not added.
        if (columns::Read(r, 0, box.ContentNodeID) &&
            columns::Read(r, 1, box.X1) && columns::Read(r, 2, box.Y1) &&
            columns::Read(r, 3, box.X2) && columns::Read(r, 4, box.Y2)) {
          boxes.push_back(box);
        }
        return {};
      },
      parent_id));
  return boxes;
}

// Answers whether the node had a box to update. False is not an error; it lets the caller go on to
// CreateRectangularBoundingBox.
Result<bool> FeatureTagBoxQueries::UpdateRectangularBoundingBox(
    const RectangularBoundingBoxRow& row) {
  const ExecResult done =
      MORVIX_TRY(conn_->Exec(kUpdateRectangularBoundingBox, KeyLast(row)));
  // SQLite counts the rows the WHERE matched, even when the new values equal the old ones, so
  // writing an identical box still answers true.
  return done.rows_affected > 0;
}

}  // namespace morvix::db
