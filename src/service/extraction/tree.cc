// Linking the data objects of a run into trees, pruning empty objects,
// copying values into rows that lack them, and blank attributes.
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/uuid.h"
#include "logging/logger.h"
#include "service/extraction/engine_impl.h"
#include "service/extraction/tree_links.h"

namespace morvix::service::extraction {
void AttachDataObject(const DataObjectPtr& child, const DataObjectPtr& parent) {
  if (child == nullptr || parent == nullptr || child == parent) return;
  // Linking keeps Parent and Children in step: an object already among
  // `parent`'s children names it as its parent.
  if (child->Parent.lock() == parent) return;
  // Refuse to link an object under its own descendant.
  for (auto up = parent; up != nullptr; up = up->Parent.lock()) {
    if (up == child) return;
  }
  if (auto previous = child->Parent.lock()) {
    auto& kids = previous->Children;
    std::erase_if(kids, [&](const DataObjectPtr& c) { return c == child; });
  }
  parent->Children.push_back(child);
  child->Parent = parent;
}

DataObjectList Flatten(const std::vector<DataObjectPtr>& roots) {
  DataObjectList out;
  std::vector<DataObjectPtr> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    DataObjectPtr object = std::move(stack.back());
    stack.pop_back();
    if (object == nullptr) continue;
    out.push_back(object);
    for (auto it = object->Children.rbegin(); it != object->Children.rend();
         ++it) {
      stack.push_back(*it);
    }
  }
  return out;
}

void ExtractionEngine::Impl::BuildDataObjectMap() {
  // Groups of different paths may share a uuid (one tagged on a field and on
  // a nested group's field, or on two top-level groups). Each object keeps
  // its place: one whose uuid an earlier object holds takes that uuid with
  // the smallest number after it that no object of the run was built with
  // or holds, as the cells of one group are numbered.
  std::unordered_set<std::string> taken;
  for (const auto& [path, enriched] : enriched_taxons_) {
    for (const auto& weak : enriched->DataObjects) {
      DataObjectPtr object = weak.lock();
      if (object != nullptr && object->Uuid.has_value()) {
        taken.insert(*object->Uuid);
      }
    }
  }
  for (const auto& [path, enriched] : enriched_taxons_) {
    for (const auto& weak : enriched->DataObjects) {
      DataObjectPtr object = weak.lock();
      if (object == nullptr || !object->Uuid.has_value()) continue;
      const DataObjectPtr* holder = data_objects_.Find(*object->Uuid);
      if (holder != nullptr && *holder != object) {
        const std::string built = *object->Uuid;
        std::string uuid;
        for (uint64_t n = 1; uuid.empty() || taken.contains(uuid); ++n) {
          uuid = built + std::to_string(n);
        }
        taken.insert(uuid);
        logging::Debug("Data object uuid already held", "uuid", built, "path",
                       object->Path.value_or(""), "newUUID", uuid);
        object->Uuid = uuid;
        built_uuids_.emplace(object.get(), built);
      }
      data_objects_.Set(*object->Uuid, object);
    }
  }
}

const ExtractionEngine::Impl::ParentsByBuiltUuid&
ExtractionEngine::Impl::ObjectsByBuiltUuid(const std::string& path) {
  auto [it, inserted] = objects_by_built_uuid_.try_emplace(path);
  if (!inserted) return it->second;
  // The objects of a group's path are those of its taxon, in the order
  // they were made; the keys view their own fields, which stay as they are
  // for the run (the objects live in run_objects_).
  if (const EnrichedTaxonPtr* taxon = enriched_taxons_.Find(path);
      taxon != nullptr && *taxon != nullptr) {
    for (const auto& weak : (*taxon)->DataObjects) {
      if (DataObjectPtr object = weak.lock(); object != nullptr) {
        it->second.try_emplace(BuiltUuid(*object), std::move(object));
      }
    }
  }
  return it->second;
}

const std::string& ExtractionEngine::Impl::BuiltUuid(
    const model::DataObject& object) const {
  static const std::string kNone;
  if (auto it = built_uuids_.find(&object); it != built_uuids_.end()) {
    return it->second;
  }
  return object.Uuid.has_value() ? *object.Uuid : kNone;
}

void ExtractionEngine::Impl::AttachDataObjects(const model::Taxon& taxon,
                                               const DataObjectPtr& parent) {
  const EnrichedTaxonPtr* enriched = enriched_taxons_.Find(taxon.GetPath());
  if (enriched == nullptr) return;
  // A snapshot: the list does not change while linking.
  std::vector<std::weak_ptr<model::DataObject>> objects =
      (*enriched)->DataObjects;
  if (objects.empty()) return;
  // The groups whose objects hang under this taxon's: its group children
  // and those below its children that are not groups, at any depth.
  std::vector<const model::Taxon*> groups;
  std::vector<const model::Taxon*> stack;
  for (auto it = taxon.Children.rbegin(); it != taxon.Children.rend(); ++it) {
    stack.push_back(&*it);
  }
  while (!stack.empty()) {
    const model::Taxon* below = stack.back();
    stack.pop_back();
    if (below->Group) {
      groups.push_back(below);
      continue;
    }
    for (auto it = below->Children.rbegin(); it != below->Children.rend();
         ++it) {
      stack.push_back(&*it);
    }
  }
  // The group this taxon's objects hang under: a parent uuid names one of
  // its objects by the uuid it was built with (one uuid may name objects of
  // several taxa, renamed apart). None for a top-level taxon.
  std::string above;
  if (const EnrichedTaxonPtr* found =
          enriched_taxons_.Find(model::GetParentPath(taxon.GetPath()));
      found != nullptr && *found != nullptr) {
    above = GroupOf(*found)->Path;
  }
  const ParentsByBuiltUuid* parents_above =
      above.empty() ? nullptr : &ObjectsByBuiltUuid(above);
  for (const auto& weak : objects) {
    DataObjectPtr d = weak.lock();
    if (d == nullptr) continue;
    const std::string parent_uuid = d->ParentUuid.value_or("");
    DataObjectPtr named;
    if (!parent_uuid.empty() && parents_above != nullptr) {
      auto it = parents_above->find(parent_uuid);
      if (it != parents_above->end()) named = it->second;
    }
    if (named != nullptr && named != d) {
      AttachDataObject(d, named);
    } else if (parent_uuid.empty() || !above.empty()) {
      // An orphan, or a parent uuid that names no object of the group it
      // hangs under: under each object of that group in turn, as it is
      // walked.
      if (parent != nullptr) AttachDataObject(d, parent);
    } else if (DataObjectPtr* found = data_objects_.Find(parent_uuid);
               found != nullptr && *found != d) {
      AttachDataObject(d, *found);
    }
    for (const model::Taxon* group : groups) AttachDataObjects(*group, d);
  }
}

std::vector<DataObjectPtr> ExtractionEngine::Impl::RemoveEmpty(
    const std::vector<DataObjectPtr>& objects) {
  std::vector<DataObjectPtr> kept;
  for (const auto& object : objects) {
    if (object == nullptr) continue;
    object->Children = RemoveEmpty(object->Children);
    bool keep = !object->Children.empty();
    for (const auto& a : object->Attributes) {
      if (keep) break;
      if (a == nullptr) continue;
      // No operation marks attributes optional, so every attribute counts.
      keep = true;
    }
    if (keep) kept.push_back(object);
  }
  return kept;
}

void ExtractionEngine::Impl::FillMissingAttributes(
    const std::vector<DataObjectPtr>& roots) {
  if (attributes_to_fill_.empty()) return;
  const DataObjectList objects = Flatten(roots);
  for (const std::string& key : attributes_to_fill_) {
    const size_t slash = key.rfind('/');
    const std::string name =
        slash == std::string::npos ? key : key.substr(slash + 1);
    // The objects filled are those that hold the field, wherever it lies
    // below their taxon; asked once per taxon.
    std::unordered_map<const model::Taxon*, bool> holds;
    auto holds_field = [&](const model::Taxon& taxon) {
      auto [it, inserted] = holds.try_emplace(&taxon, false);
      if (inserted) {
        for (const HeldField& field : FieldsHeldBy(taxon)) {
          if (field.taxon->GetPath() == key) it->second = true;
        }
      }
      return it->second;
    };
    DataAttributePtr remembered;
    for (const auto& object : objects) {
      if (object->Taxon == nullptr || !holds_field(*object->Taxon)) continue;
      if (DataAttributePtr own = object->GetAttributeAt(key, name)) {
        remembered = own;
        continue;
      }
      if (remembered == nullptr) continue;
      auto made = model::NewDataAttribute();
      if (!made) continue;
      auto copy = std::make_shared<model::DataAttribute>(std::move(*made));
      copy->Tag = remembered->Tag;
      copy->Path = remembered->Path;
      copy->Value = remembered->Value;
      copy->StringValue = remembered->StringValue;
      copy->DecimalValue = remembered->DecimalValue;
      copy->DateValue = remembered->DateValue;
      copy->BooleanValue = remembered->BooleanValue;
      copy->TypeAtCreation = remembered->TypeAtCreation;
      copy->Confidence = remembered->Confidence;
      object->AddAttribute(std::move(copy));
    }
  }
}

void ExtractionEngine::Impl::EnsureBlankAttributes(const DataObjectPtr& root) {
  // An object without taxon ends the walk of its subtree.
  std::vector<DataObjectPtr> stack{root};
  while (!stack.empty()) {
    DataObjectPtr object = std::move(stack.back());
    stack.pop_back();
    if (object == nullptr || object->Taxon == nullptr) continue;
    for (auto it = object->Children.rbegin(); it != object->Children.rend();
         ++it) {
      stack.push_back(*it);
    }
    // Only the attributes the object had before: each field is looked for
    // among them.
    const size_t had = object->Attributes.size();
    auto has_value_of = [&](const model::Taxon& field) {
      for (size_t i = 0; i < had; ++i) {
        const DataAttributePtr& a = object->Attributes[i];
        if (a != nullptr && a->IsAt(field.GetPath(), field.Name)) return true;
      }
      return false;
    };
    for (const HeldField& field : FieldsHeldBy(*object->Taxon)) {
      const model::Taxon& child = *field.taxon;
      if (!child.Enabled || !child.EnableFallbackExpression ||
          has_value_of(child)) {
        continue;
      }
      auto made = model::NewDataAttribute();
      if (!made) continue;
      auto blank = std::make_shared<model::DataAttribute>(std::move(*made));
      blank->Tag = child.Name;
      blank->TypeAtCreation = child.TaxonType;
      // The field's own path, as its other values carry it.
      blank->Path = child.GetPath();
      blank->SetValue(std::string());
      blank->SetStringValue(std::string());
      object->AddAttribute(std::move(blank));
    }
  }
}

}  // namespace morvix::service::extraction
