// Data objects from tagged node groups, data attributes from tagged node
// sets, and the data exceptions copied from the document's content
// exceptions.
#include <algorithm>
#include <map>
#include <unordered_set>
#include <utility>

#include "common/json_reader.h"
#include "common/utf8.h"
#include "common/uuid.h"
#include "logging/logger.h"
#include "model/bounding_box.h"
#include "service/convert/coalesce.h"
#include "service/extraction/engine_impl.h"

namespace morvix::service::extraction {
namespace {

// Builds data objects and their attributes from tagged nodes. ProcessGroup handles a group before
// its children, joins each cell to an object already on the taxon or makes one, and adds what
// BuildAttribute returns. BuildAttribute takes the value from the tag or, through ValueFromNodes,
// from the nodes, and ends in Coalesce. The taxon's DataObjects list and row_objects_ carry state
// from one group to the next, so the order of groups decides which objects are joined.
std::string TrimmedSpace(std::string_view text) {
  return std::string(TrimSpace(text));
}

}  // namespace

void ExtractionEngine::Impl::ProcessGroup(const model::TaggedNodeGroup& group) {
  // Recursion follows the group tree, whose depth is that of the taxon
  // tree: each child group's taxon lies strictly below its parent's.
  logging::Debug("Processing group", "groupUUID", group.Uuid);
  const EnrichedTaxonPtr& taxon = group.Taxon;
  std::map<int64_t, std::vector<const model::TaggedNodeSet*>> cells;
  for (const auto& set : group.TaggedNodes) {
    cells[set->CellIndex].push_back(set.get());
  }
  std::unordered_set<std::string> used;
  for (const auto& [cell, sets] : cells) {
    const int64_t c = group.CellIndex.value_or(0);
    DataObjectPtr object;
    // Position c needs c + 1 objects on the taxon: CellIndex 2 can join only when there are at
    // least three. The cells of a group try this one position, not their own cell number.
    if (group.CellIndex.has_value() && !group.NeverJoinsByPosition && c >= 0 &&
        static_cast<int64_t>(taxon->DataObjects.size()) >= c + 1) {
      object = taxon->DataObjects[static_cast<size_t>(c)].lock();
      // A row joins the object at its position only where that object
      // hangs under the parent the row names, holds no row of its own
      // (another row number) and none of the row's fields: an object never
      // holds one field twice from two rows, nor another group's value of
      // it, nor a line of another parent, nor two rows.
      if (object != nullptr &&
          (object->ParentUuid.value_or("") != group.ParentUuid ||
           (group.IsRow && row_objects_.contains(object.get())))) {
        object = nullptr;
      }
      if (object != nullptr) {
        // One field already present rejects the object for the whole cell, so a cell is not split
        // between two objects.
        for (const model::TaggedNodeSet* set : sets) {
          if (object->GetAttributeOf(*set->Taxon->Taxon) != nullptr) {
            object = nullptr;
            break;
          }
        }
      }
      if (object != nullptr) {
        logging::Debug("Merging into existing DataObject", "cellIndex", c,
                       "groupUUID", group.Uuid);
      }
    }
    if (object == nullptr) {
      // The first object made takes the group's uuid and later ones get their cell number
      // appended: group g1 with cells 0 and 3 gives g1 and g13.
      std::string uuid = group.Uuid;
      if (used.contains(uuid)) uuid += std::to_string(cell);
      used.insert(uuid);
      logging::Debug("Creating data object for cell", "cellIndex", cell,
                     "groupUUID", uuid);
      object = CreateDataObject(taxon, uuid, group.ParentUuid);
      logging::Debug("Created data object", "uuid", uuid, "groupPath",
                     group.GroupPath, "cellIndex", cell);
    }
    if (group.IsRow) row_objects_.insert(object.get());
    for (const model::TaggedNodeSet* set : sets) {
      DataAttributePtr attribute = BuildAttribute(*set, object);
      if (attribute != nullptr) object->AddAttribute(std::move(attribute));
    }
  }
  std::vector<const model::TaggedNodeGroup*> kids;
  for (const auto& child : group.Children) kids.push_back(&child);
  // Siblings run in cell order because one may join an object that an earlier one put on its
  // taxon. A child with no index counts as 0, and ties keep the order of group.Children.
  std::stable_sort(kids.begin(), kids.end(), [](const auto* a, const auto* b) {
    return a->CellIndex.value_or(0) < b->CellIndex.value_or(0);
  });
  for (const model::TaggedNodeGroup* child : kids) ProcessGroup(*child);
  // True only when this group had no sets of its own and no group so far has made an object of the
  // taxon.
  if (taxon->DataObjects.empty() && !group.Children.empty()) {
    CreateDataObject(taxon, group.Uuid, group.ParentUuid);
  }
}

// The path is that of the taxon GroupOf walks to, which can lie above the one given. An empty
// parent leaves ParentUuid unset, which ProcessGroup reads as empty when it compares parents. Uuid
// has to be set before the exceptions are copied, since they are matched on it.
DataObjectPtr ExtractionEngine::Impl::CreateDataObject(
    const EnrichedTaxonPtr& taxon, const std::string& uuid,
    const std::string& parent) {
  auto object = std::make_shared<model::DataObject>(model::NewDataObject());
  object->Uuid = uuid;
  object->Path = GroupOf(taxon)->Path;
  if (!parent.empty()) object->ParentUuid = parent;
  object->SetEnrichedTaxon(taxon);
  if (taxon->Taxonomy != nullptr) object->TaxonomyRef = taxon->Taxonomy->Ref;
  CheckForDataExceptions(*taxon->Taxon, *object, nullptr);
  taxon->DataObjects.push_back(object);
  run_objects_.push_back(object);
  return object;
}

DataAttributePtr ExtractionEngine::Impl::BuildAttribute(
    const model::TaggedNodeSet& set, const DataObjectPtr& object) {
  const model::Taxon& x = *set.Taxon->Taxon;
  logging::Debug("Building attribute", "tag", set.Tag);
  auto made = model::NewDataAttribute();
  if (!made) return nullptr;
  auto attribute = std::make_shared<model::DataAttribute>(std::move(*made));
  attribute->DataObjectID = object->ID;
  attribute->Tag = x.Name;
  attribute->TagUuid = set.TagUuid;
  attribute->TypeAtCreation = x.TaxonType;
  attribute->Path = x.GetPath();
  if (!set.OwnerUri.empty()) attribute->OwnerUri = set.OwnerUri;
  // Has to follow the setting of TagUuid, which it compares, and precede Coalesce, which hands
  // only attributes with exceptions to conversion_.
  CheckForDataExceptions(x, *object, attribute.get());
  ExtractTagMetadata(set, attribute, object);

  std::string value;
  if (!set.Nodes.empty()) {
    // Only the first node's tags are read, and of these only the first that is an occurrence of
    // this set.
    if (auto tags = CachedTags(set.Nodes.front())) {
      for (const model::Tag& tag : **tags) {
        if (!IsOccurrenceOf(tag, set)) continue;
        value = tag.TagValue.value_or("");
        if (tag.Data.has_value() && !tag.Data->empty()) {
          std::string_view text(reinterpret_cast<const char*>(tag.Data->data()),
                                tag.Data->size());
          auto parsed = ParseJson(text);
          if (!parsed) {
            logging::Debug("Failed to parse tag data JSON", "tag", set.Tag,
                           "error", parsed.error());
          } else if (parsed->is_object()) {
            auto flag = parsed->find("fill_missing_values_from_previous");
            if (flag != parsed->end() && flag->is_boolean() &&
                flag->get<bool>()) {
              // The flag on one tag marks the field's path for the whole run, not just this
              // attribute; ProcessAndSave clears the marks before the next run.
              attributes_to_fill_.insert(set.Taxon->Path);
            }
          }
        }
        break;
      }
    }
  }
  // ALL_CONTENT overrides a tag value; other value paths turn to the nodes only when the tag gave
  // nothing.
  if (value.empty() || x.ValuePath == "ALL_CONTENT") {
    value = ValueFromNodes(set.Nodes, x);
  }
  if (!value.empty()) {
    attribute->SetValue(value);
    attribute->SetStringValue(value);
  }
  // Any number: tag data holds a whole confidence as an integer ("1").
  float confidence = 0;
  if (auto c = set.Metadata.find("confidence");
      c != set.Metadata.end() && c->second.is_number()) {
    confidence = static_cast<float>(c->second.get<double>());
  }
  // A zero, negative, missing or non-numeric confidence is not stored.
  if (confidence > 0) attribute->Confidence = confidence;
  attribute->DataFeatures = set.Metadata;
  return Coalesce(std::move(attribute), object.get());
}

// DERIVED and ALL_CONTENT read whole subtrees at once. Other value paths collect tag values and
// the nodes' own content first, and fall back to the subtrees only if that gave nothing and the
// path is not VALUE_ONLY.
std::string ExtractionEngine::Impl::ValueFromNodes(
    const model::ContentNodeList& nodes, const model::Taxon& taxon) {
  if (nodes.empty()) return "";
  // The texts of the nodes' subtrees, joined: read only when they are used.
  auto all_content = [&] {
    std::string all;
    for (const auto& node : nodes) {
      std::string text = CachedAllContent(node);
      if (!all.empty() && !text.empty()) all += ' ';
      all += text;
    }
    return TrimmedSpace(all);
  };
  if (taxon.ValuePath == "DERIVED" || taxon.ValuePath == "ALL_CONTENT") {
    return all_content();
  }
  std::string tag_values;
  const std::string& path = taxon.GetPath();
  for (const auto& node : nodes) {
    std::optional<std::string> tag_value;
    if (auto tags = CachedTags(node)) {
      for (const model::Tag& tag : **tags) {
        if (tag.Name == path) {
          tag_value = tag.TagValue.value_or("");
          break;
        }
      }
    }
    if (tag_value.has_value() && !tag_value->empty()) {
      // A tag value is taken only while the result is empty, but content is always appended: nodes
      // with tag value A, tag value B and plain content c give "A c".
      if (tag_values.empty()) tag_values = *tag_value;
    } else {
      std::string content = node->GetContent();
      if (!content.empty()) {
        if (!tag_values.empty()) tag_values += ' ';
        tag_values += content;
      }
    }
  }
  if (taxon.ValuePath == "VALUE_ONLY" || !tag_values.empty()) {
    return TrimmedSpace(tag_values);
  }
  return all_content();
}

void ExtractionEngine::Impl::ExtractTagMetadata(
    const model::TaggedNodeSet& set, const DataAttributePtr& attribute,
    const DataObjectPtr& object) {
  for (const auto& node : set.Nodes) {
    auto box = BoxOf(node);
    if (!box || !box->has_value()) continue;
    std::optional<PageInfo> page = PageInfoOf(node);
    if (!page.has_value()) continue;
    const model::RectangularBoundingBox& b = **box;
    model::ExtractedTagMetadata meta;
    // Scales the box so that the page's far edges lie at 10: with a page X2 of 200, sx is 0.05 and
    // an X1 of 50 becomes 2.5. Without positive page extents the raw coordinates are kept.
    if (page->box.has_value() && page->box->X2 > 0 && page->box->Y2 > 0) {
      const double sx = 10 / page->box->X2;
      const double sy = 10 / page->box->Y2;
      meta.ScaledBoundingBox = {b.X1 * sx, b.Y1 * sy, b.X2 * sx, b.Y2 * sy};
    } else {
      meta.ScaledBoundingBox = {b.X1, b.Y1, b.X2, b.Y2};
    }
    if (page->index.has_value()) {
      meta.ParentIndex = *page->index;
      meta.ParentSelector =
          page->id == 0 ? "" : "//node[@id='" + std::to_string(page->id) + "']";
    }
    model::TagMetadata tag_metadata;
    tag_metadata.DataObject = object;
    tag_metadata.DataAttribute = attribute;
    tag_metadata.Metadata = std::move(meta);
    attribute->TagMetadata.push_back(std::move(tag_metadata));
  }
}

// Copies go to the attribute, or to the object when attribute is null. Each copy gets a uuid of
// its own, since one content exception can match several objects.
void ExtractionEngine::Impl::CheckForDataExceptions(
    const model::Taxon& taxon, model::DataObject& object,
    model::DataAttribute* attribute) {
  const std::string& path = taxon.GetPath();
  for (const model::ContentException& ce : ContentExceptions()) {
    if (!ce.Tag.has_value() || *ce.Tag != path) continue;
    if (ce.GroupUuid.has_value()) {
      // A substring test also accepts the uuids that ProcessGroup extends with a cell number:
      // group g1 matches object g13.
      if (!object.Uuid.has_value() || object.Uuid->empty() ||
          object.Uuid->find(*ce.GroupUuid) == std::string::npos) {
        continue;
      }
    }
    // Compared only when both sides have a tag uuid; otherwise the path match is enough. For an
    // object the tag uuid is not looked at.
    if (attribute != nullptr && ce.TagUuid.has_value() &&
        attribute->TagUuid.has_value() && *ce.TagUuid != *attribute->TagUuid) {
      continue;
    }
    model::DataException e;
    auto uuid = NewUuidV4();
    if (!uuid) continue;
    e.Uuid = *uuid;
    e.Message = ce.Message;
    e.ExceptionDetails = ce.ExceptionDetails;
    e.Severity = ce.Severity;
    e.ExceptionType = ce.ExceptionType;
    e.Path = taxon.Path;
    if (attribute != nullptr) {
      e.DataAttributeID = attribute->ID;
      attribute->DataExceptions.push_back(std::move(e));
    } else {
      e.DataObjectID = object.ID;
      object.DataExceptions.push_back(std::move(e));
    }
  }
}

// The conversion's status is dropped; whether the attribute carries exceptions decides if
// conversion_ sees it. The pointer is moved in there, so callers must go on with the returned one.
DataAttributePtr ExtractionEngine::Impl::Coalesce(DataAttributePtr attribute,
                                                  model::DataObject* object) {
  if (attribute == nullptr || object == nullptr) return attribute;
  (void)convert::CoalesceWithFailOnInvalid(*attribute, object, false);
  if (!attribute->DataExceptions.empty() && conversion_ != nullptr) {
    return conversion_->Coalesce(std::move(attribute));
  }
  return attribute;
}

}  // namespace morvix::service::extraction
