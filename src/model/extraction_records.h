// The working records of an extraction run: taxons placed in their tree,
// tag occurrences and their groups, the helper that picks values out of
// external data, and the context of a run (document family, assignment,
// lineage, outside data). The extraction engine fills them; none of them is
// stored. References to other records are shared pointers (weak where a
// reference back would make a cycle); lists of child records own them.
#ifndef MORVIX_MODEL_EXTRACTION_RECORDS_H_
#define MORVIX_MODEL_EXTRACTION_RECORDS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/large_buffers.h"
#include "common/optional_json.h"
#include "common/time_codec.h"
#include "model/taxonomy.h"
#include "model/values.h"

namespace morvix::model {

class ContentNode;
struct DataObject;

// A taxon placed in its tree for one run.
struct EnrichedTaxon {
  std::shared_ptr<model::Taxon> Taxon;
  std::shared_ptr<const model::Taxonomy> Taxonomy;
  std::string Path;
  // The path of the group its values belong to: its own for a group taxon,
  // else that of the nearest group above it, else that of the topmost
  // taxon above it.
  std::string GroupPath;
  // The paths of all ancestors, top-level first.
  std::vector<std::string> AllParents;
  // The paths of all descendant group taxons.
  std::vector<std::string> AllChildren;
  // The data objects made for this taxon in the run (not kept alive here).
  std::vector<std::weak_ptr<DataObject>> DataObjects;
};

// Path and GroupPath the taxon's Path; empty lists.
std::shared_ptr<EnrichedTaxon> NewEnrichedTaxon(
    std::shared_ptr<Taxon> taxon, std::shared_ptr<const Taxonomy> taxonomy);

// One occurrence of a tag whose name is a taxon path. A value-initialised
// set is a new one: every field empty.
struct TaggedNodeSet {
  std::string Tag;
  std::string TagUuid;
  // The stored tag's row: names the occurrence of a tag without a uuid.
  int64_t TagID = 0;
  std::shared_ptr<EnrichedTaxon> Taxon;
  LargeVector<std::shared_ptr<ContentNode>> Nodes;  // a ContentNodeList
  // Identity of the data object the occurrence belongs to.
  std::string Uuid;
  std::string ParentUuid;
  // Row number among repeated occurrences of the same tag.
  int64_t CellIndex = 0;
  // The group key: the taxon's group path, "/" and Uuid.
  std::string GroupPath;
  std::string OwnerUri;
  // The tag's data plus entries added by extraction ("confidence").
  JsonMap Metadata;
  // Whether Uuid came from the tag's group uuid (with or without a uuid of
  // the tag's own).
  bool HasGroupUuid = false;
};

// The occurrences that make one data object, as a tree. A value-initialised
// group is a new one: every field empty.
struct TaggedNodeGroup {
  std::string Uuid;
  std::string Path;
  std::string ParentUuid;
  // The key of a parent given without a parent identity (nothing sets it).
  std::string ParentPath;
  std::optional<int64_t> CellIndex;
  // Named by a group uuid, connected to a parent as an orphan, or naming a
  // parent uuid that no group holds: its cells never join an existing data
  // object by position.
  bool NeverJoinsByPosition = false;
  // A row of tags without a group uuid: one row number of its taxon under
  // one parent.
  bool IsRow = false;
  std::shared_ptr<EnrichedTaxon> Taxon;
  // In arrival order.
  std::vector<std::shared_ptr<TaggedNodeSet>> TaggedNodes;
  std::vector<TaggedNodeGroup> Children;
  std::string GroupPath;

  // The key of the parent group, where `above` is the path of the group
  // this one hangs under: with a ParentUuid, `above` (when non-empty), "/"
  // and ParentUuid; else ParentPath when set; else `above`.
  std::string GetParentPathBelow(std::string_view above) const;
};

// The result of selecting in external data: a value (absent until set) and
// the ids of the content nodes it came from. A value-initialised helper is
// a new one.
struct ExternalHelper {
  OptionalJsonValue Value;
  std::vector<int64_t> NodeUUIDs;

  const OptionalJsonValue& GetValue() const { return Value; }
  void SetValue(OptionalJsonValue value);
  const std::vector<int64_t>& GetNodeUUIDs() const { return NodeUUIDs; }
  void AddNodeUUID(int64_t id) { NodeUUIDs.push_back(id); }

  // A new helper for `element`; this one is neither read nor changed.
  // A map gives its "normalized_text" entry as the value and the integer
  // items of its "node_uuid_list" list as the node ids. A list gives, from
  // each of its maps in order, the first "normalized_text" entry as the
  // value, later texts joined to a text value with one blank, and the
  // integer node ids of all. Anything else gives an empty helper.
  ExternalHelper Select(const JsonValue* element) const;
};

// Where a data object came from.
struct DataLineage {
  std::string DocumentFamilyID;
  std::string StoreRef;
  std::string ContentObjectID;
  std::string ExecutionID;
};

struct DocumentLabel {
  std::string Label;
};

struct User {
  std::string FirstName;
  std::string LastName;
};

struct Assignment {
  std::shared_ptr<const model::User> User;
};

// One external-data entry of a document family.
struct DocumentExternalData {
  std::string Key;
  // Absent for none.
  OptionalJsonValue ExternalData;
};

// The family a document belongs to, as the host's store describes it.
struct DocumentFamily {
  std::string ID;
  // The document's path or file name.
  std::string Path;
  std::string StoreRef;
  Time Created;
  std::vector<DocumentLabel> Labels;
  std::optional<model::DocumentStatus> DocumentStatus;
  std::shared_ptr<const model::Assignment> Assignment;
  std::vector<std::shared_ptr<const DocumentExternalData>> ExternalData;
};

struct ContentObject {
  std::string ID;
};

struct Execution {
  std::string ID;
};

// The context in which a taxon whose values come from outside the document
// is evaluated.
struct ExternalDataContext {
  std::shared_ptr<const model::Taxonomy> Taxonomy;
  // The object under which results are placed; null at the top level.
  std::shared_ptr<DataObject> ParentDataObject;
  // The value, or one element of the list value, that the taxon's
  // outside-data expression gave; absent at the top level.
  OptionalJsonValue Element;
  std::string Content;
  JsonMap Data;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_EXTRACTION_RECORDS_H_
