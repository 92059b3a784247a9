// The extraction engine's workings, shared by the files that implement it
// (engine.cc, building.cc, derived.cc, ...): its pipeline, node caches and
// run state. Users of the engine see only engine.h.
#ifndef MORVIX_SERVICE_EXTRACTION_ENGINE_IMPL_H_
#define MORVIX_SERVICE_EXTRACTION_ENGINE_IMPL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/error.h"
#include "model/bounding_box.h"
#include "model/content_node.h"
#include "model/data_object.h"
#include "model/document.h"
#include "model/extraction_records.h"
#include "model/review_records.h"
#include "model/tag.h"
#include "model/taxonomy.h"
#include "service/extraction/engine.h"
#include "service/extraction/formula_service.h"
#include "service/extraction/ordered_map.h"

namespace morvix::service::extraction {

using EnrichedTaxonPtr = std::shared_ptr<model::EnrichedTaxon>;
using TaggedNodeSetPtr = std::shared_ptr<model::TaggedNodeSet>;

// Every object of `roots` followed by its descendants, depth first, each
// object before its children, children in order.
DataObjectList Flatten(const std::vector<DataObjectPtr>& roots);

// The truth of a validation formula's result.
bool IsTrue(const formula::Value& value);

// One tag occurrence is a tag's name and uuid, so that the stored tags of
// one uuid (one mark over several nodes) are one occurrence; a tag without
// a uuid is an occurrence of its own, named by its stored row. Its key, and
// whether `tag` is the occurrence of a set.
std::string OccurrenceKey(const model::Tag& tag);
bool IsOccurrenceOf(const model::Tag& tag, const model::TaggedNodeSet& set);

// A field that the data objects of a taxon hold: a child of the taxon that
// is not a group or, below such a field, a child of its own that is not a
// group, at any depth.
struct HeldField {
  const model::Taxon* taxon;
  // The names from below the object's taxon down to the field, joined by
  // "/" ("addr/city").
  std::string names;
};

class ExtractionEngine::Impl {
 public:
  // The public operations of ExtractionEngine, which see engine.h.
  Impl(std::shared_ptr<model::Document> document,
       std::vector<model::Taxonomy> taxonomies,
       std::shared_ptr<LlmDataConversion> conversion);
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  Result<std::vector<DataObjectPtr>> ProcessAndSave();
  std::vector<model::ContentException> ContentExceptionsSnapshot() const;
  std::vector<model::DocumentTaxonValidation> DocumentTaxonValidations() const;

  const std::vector<std::shared_ptr<model::Taxonomy>>& taxonomies() const {
    return taxonomies_;
  }

 private:
  struct Caches;

  // --- Pipeline (engine.cc) ---
  Result<std::vector<DataObjectPtr>> Process();
  // Stores the taxonomies as the caller gave them (taxonomies_as_given_) on
  // `conn`, inside the save's write transaction (or in one of their own
  // where none is open), and gives the engine's taxonomies their ids. A
  // failure is logged and answered: the save goes on, unless it ended the
  // transaction.
  Status PersistTaxonomies(model::RepositoryManager& repos,
                           db::Connection& conn);
  void BuildTaxonMap(const std::shared_ptr<model::Taxonomy>& taxonomy);
  // The group of a taxon: itself when it is a group, else the nearest group
  // above it by path, else the topmost taxon above it (the one walk that
  // decides a taxon's group everywhere).
  EnrichedTaxonPtr GroupOf(const EnrichedTaxonPtr& taxon) const;
  // Sets each taxon's GroupPath to the path of its GroupOf.
  void PlaceInGroups();
  // Every field that the data objects of `taxon` hold, each before the
  // fields below it, children in order: the one walk of an object's fields
  // that every step of the run takes. Worked out once per taxon and run.
  const std::vector<HeldField>& FieldsHeldBy(const model::Taxon& taxon);
  const std::vector<model::ContentException>& ContentExceptions();

  // --- Node caches (node_caches.cc) ---
  // The tagged nodes of the document, and what the caches lack of them (on
  // a first run all the preload reads: their tags and subtree texts, the
  // tree's places and boxes), in one read of the document.
  Result<model::ContentNodeList> ReadTaggedNodes();
  // Each adds what the caches lack (nodes read before keep what was read)
  // and answers whether its read succeeded.
  bool PreloadTags(model::RepositoryManager& repos);
  bool PreloadAllContent(model::RepositoryManager& repos,
                         const model::NodeRecords& tagged);
  // Whether a value of the tags of these nodes may be their subtree's text
  // (so that the texts are read with them).
  bool MayTakeSubtreeTexts(const model::NodeRecords& tagged) const;
  bool PreloadShapes(model::RepositoryManager& repos);
  // The node's tags, kept in the caches (the pointer stays valid for the
  // engine's life).
  Result<const model::TagList*> CachedTags(const model::ContentNodePtr& node);
  Result<model::ContentNodePtr> CachedParent(const model::ContentNodePtr& node);
  Result<model::ContentNodeList> CachedChildren(
      const model::ContentNodePtr& node);
  std::string CachedAllContent(const model::ContentNodePtr& node);
  model::ContentNodeList ChildrenOfType(const model::ContentNodePtr& node,
                                        const std::string& type);
  // A node's page and line numbers, as far as it has them.
  struct LinePlace {
    std::optional<int64_t> page_number;
    std::optional<int64_t> line_index;
    std::optional<int64_t> line_number;
  };
  const LinePlace& HierarchyMetadata(const model::ContentNodePtr& node);
  // The first of the run's tagged nodes (by id) linked to a tag of that
  // uuid, or null.
  model::ContentNodePtr FirstNodeTaggedWith(const std::string& uuid);
  // The node itself when its type is "page", else its nearest "page"
  // ancestor; null when none.
  model::ContentNodePtr PageNodeOf(const model::ContentNodePtr& node);
  // The page of a node as extraction needs it: id, index and box.
  struct PageInfo {
    uint64_t id = 0;
    std::optional<int64_t> index;
    std::optional<model::RectangularBoundingBox> box;
  };
  std::optional<PageInfo> PageInfoOf(const model::ContentNodePtr& node);
  Result<std::optional<model::RectangularBoundingBox>> BoxOf(
      const model::ContentNodePtr& node);
  LinePlace HierarchyFromShapes(uint64_t id);

  // --- Tagged node sets and groups (tagged_sets.cc) ---
  // The sets of the tagged nodes that ReadTaggedNodes gave.
  Result<std::vector<TaggedNodeSetPtr>> OrderedTaggedNodes(
      Result<model::ContentNodeList> nodes);
  void FindTaggedInNode(const model::ContentNodePtr& node,
                        std::vector<TaggedNodeSetPtr>& sets);
  TaggedNodeSetPtr SetFromTag(const model::ContentNodePtr& node,
                              const model::Tag& tag,
                              const EnrichedTaxonPtr& taxon);
  std::vector<model::TaggedNodeGroup> GroupTaggedNodeSets(
      const std::vector<TaggedNodeSetPtr>& sets);

  // --- Data objects and attributes (building.cc) ---
  void ProcessGroup(const model::TaggedNodeGroup& group);
  DataObjectPtr CreateDataObject(const EnrichedTaxonPtr& taxon,
                                 const std::string& uuid,
                                 const std::string& parent_uuid);
  DataAttributePtr BuildAttribute(const model::TaggedNodeSet& set,
                                  const DataObjectPtr& object);
  std::string ValueFromNodes(const model::ContentNodeList& nodes,
                             const model::Taxon& taxon);
  void ExtractTagMetadata(const model::TaggedNodeSet& set,
                          const DataAttributePtr& attribute,
                          const DataObjectPtr& object);
  void CheckForDataExceptions(const model::Taxon& taxon,
                              model::DataObject& object,
                              model::DataAttribute* attribute);
  // `object` is the object the attribute is for.
  DataAttributePtr Coalesce(DataAttributePtr attribute,
                            model::DataObject* object);

  // --- Tree assembly (tree.cc) ---
  void BuildDataObjectMap();
  // The uuid the object was built with: its group's, which its children
  // name as their parent's.
  const std::string& BuiltUuid(const model::DataObject& object) const;
  // The objects of the group at `path` by the uuid each was built with, the
  // first of each uuid (keys view the objects' fields).
  using ParentsByBuiltUuid =
      std::unordered_map<std::string_view, DataObjectPtr>;
  const ParentsByBuiltUuid& ObjectsByBuiltUuid(const std::string& path);
  void AttachDataObjects(const model::Taxon& taxon,
                         const DataObjectPtr& parent);
  std::vector<DataObjectPtr> RemoveEmpty(
      const std::vector<DataObjectPtr>& objects);
  void FillMissingAttributes(const std::vector<DataObjectPtr>& roots);
  void EnsureBlankAttributes(const DataObjectPtr& object);

  // --- Derived attributes (derived.cc) ---
  void EvaluateMetadataAndExpressions(const DataObjectPtr& object,
                                      const DataObjectList& all);
  DataAttributePtr CreateMetadataAttribute(const model::Taxon& taxon,
                                           const DataObjectPtr& object);
  std::string FindPageNumber(const model::DataObject& object);
  DataAttributePtr EvaluateExpression(const model::Taxon& taxon,
                                      const DataObjectPtr& object,
                                      const std::string& text);
  DataAttributePtr EvaluateGetAttribute(const std::string& text,
                                        const model::Taxon& taxon,
                                        const DataObjectPtr& object,
                                        DataAttributePtr attribute);
  DataAttributePtr FinalizeAttribute(DataAttributePtr attribute,
                                     const model::Taxon& taxon,
                                     const DataObjectPtr& object);
  void EvaluateFormulaAttribute(const model::Taxon& taxon,
                                const DataObjectPtr& object,
                                const std::string& text,
                                const DataObjectList& all);
  void EvaluateScript(const model::Taxon& taxon, const DataObjectPtr& object,
                      const std::string& text);
  // A new attribute for `taxon` on `object` (tag, type and path set).
  DataAttributePtr NewDerivedAttribute(const model::Taxon& taxon,
                                       const model::DataObject& object);

  // --- External data (external.cc) ---
  std::vector<DataObjectPtr> ResolveExternal(
      const model::Taxon& taxon, const model::ExternalDataContext& context);

  // --- Validations (validations.cc) ---
  void HandleTaxonValidations(const DataObjectPtr& object);
  void ProcessValidations(const model::Taxon& taxon,
                          const DataObjectPtr& object,
                          model::DataAttribute* attribute,
                          const std::string& path);
  void MergeDocumentValidations();

  // --- Saving (save.cc) ---
  Status SaveResults(const std::vector<DataObjectPtr>& roots);

  // Held by each public operation: runs of one engine take turns, and
  // readers never see a run half-way.
  mutable std::mutex mu_;
  // The document is referred to weakly: a host that frees or closes it
  // leaves the engine behind, and its runs then fail. A run holds it in
  // `document_` for its length.
  std::weak_ptr<model::Document> document_ref_;
  std::shared_ptr<model::Document> document_;
  std::vector<std::shared_ptr<model::Taxonomy>> taxonomies_;
  // The taxonomies as the caller gave them, copied when the engine is made,
  // before any run fills in paths and defaults in taxonomies_: what every
  // run stores. Only their ids change, to the ids they were stored under.
  std::vector<std::shared_ptr<model::Taxonomy>> taxonomies_as_given_;
  std::shared_ptr<LlmDataConversion> conversion_;
  std::unordered_map<std::string, std::shared_ptr<FormulaService>>
      formula_services_;
  OrderedMap<EnrichedTaxonPtr> enriched_taxons_;
  OrderedMap<DataObjectPtr> data_objects_;
  // The objects that hold a row of tags without a group uuid: no other row
  // joins them by position. Both below are emptied as each run starts, so
  // they hold at most one entry per object of one run.
  std::unordered_set<const model::DataObject*> row_objects_;
  // The first object of each uuid built with, by the path of the group
  // (made on first use, after the map of objects is built): the parents
  // that parent uuids name.
  std::unordered_map<std::string, ParentsByBuiltUuid> objects_by_built_uuid_;
  // The uuids built with of the objects that hold another in the map.
  std::unordered_map<const model::DataObject*, std::string> built_uuids_;
  // Owns every data object made in the current run (taxons refer to them
  // weakly).
  std::vector<DataObjectPtr> run_objects_;
  // The run's tagged nodes, by id, and the first of them linked to each tag
  // uuid (made on first use; none where the caches cannot tell). Both go
  // with the run.
  model::ContentNodeList run_nodes_;
  bool tag_uuids_indexed_ = false;
  std::optional<std::unordered_map<std::string, model::ContentNodePtr>>
      nodes_by_tag_uuid_;
  std::set<std::string> attributes_to_fill_;
  std::unordered_map<const model::Taxon*, std::vector<HeldField>> held_fields_;
  std::optional<std::vector<model::ContentException>> content_exceptions_;
  std::vector<model::DocumentTaxonValidation> document_taxon_validations_;
  // Document validations already merged into a taxon's rules.
  std::map<const model::Taxon*, std::vector<model::TaxonValidation>>
      merged_validations_;
  std::unique_ptr<Caches> caches_;
  // While the sets are read: the set of each occurrence (OccurrenceKey),
  // the cell index of the last set of each tag name among the sets without
  // a group uuid, and that of each (tag name, group uuid).
  std::unordered_map<std::string, size_t> set_index_;
  std::unordered_map<std::string, int64_t> last_cell_;
  // Views into the Tag and Uuid of the sets read, which outlive the map.
  struct NameInGroup {
    std::string_view name;
    std::string_view group;
    bool operator==(const NameInGroup&) const = default;
  };
  // By the group only: a group holds few names, and one hash a lookup.
  struct NameInGroupHash {
    size_t operator()(const NameInGroup& key) const {
      return std::hash<std::string_view>()(key.group);
    }
  };
  std::unordered_map<NameInGroup, int64_t, NameInGroupHash> last_group_cell_;
};

}  // namespace morvix::service::extraction

#endif  // MORVIX_SERVICE_EXTRACTION_ENGINE_IMPL_H_
