// Tag occurrences of the document as tagged node sets, and their grouping
// into the tree of tagged node groups that mirrors the group taxons.
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/json_reader.h"
#include "common/uuid.h"
#include "logging/logger.h"
#include "service/extraction/engine_impl.h"
#include "service/extraction/name_uuid.h"

namespace morvix::service::extraction {
namespace {

// The value under `outer` and `inner` of a two-level map.
template <typename Map, typename Outer, typename Inner>
auto FindIn(const Map& map, const Outer& outer, const Inner& inner)
    -> std::optional<typename Map::mapped_type::mapped_type> {
  auto it = map.find(outer);
  if (it == map.end()) return std::nullopt;
  auto found = it->second.find(inner);
  if (found == it->second.end()) return std::nullopt;
  return found->second;
}

bool AcceptedValuePath(const std::string& path) {
  return path == "VALUE_ONLY" || path == "VALUE_OR_ALL_CONTENT" ||
         path == "ALL_CONTENT" || path == "DERIVED";
}

}  // namespace

std::string OccurrenceKey(const model::Tag& tag) {
  std::string key = tag.Name;
  key.push_back('\0');
  if (tag.Uuid.has_value() && !tag.Uuid->empty()) {
    key.push_back('u');
    key += *tag.Uuid;
  } else {
    key.push_back('#');
    key += std::to_string(tag.ID);
  }
  return key;
}

bool IsOccurrenceOf(const model::Tag& tag, const model::TaggedNodeSet& set) {
  const std::string_view uuid =
      tag.Uuid.has_value() ? std::string_view(*tag.Uuid) : std::string_view();
  return tag.Name == set.Tag && uuid == set.TagUuid &&
         (!uuid.empty() || tag.ID == set.TagID);
}

Result<std::vector<TaggedNodeSetPtr>>
ExtractionEngine::Impl::OrderedTaggedNodes(
    Result<model::ContentNodeList> tagged) {
  const model::ContentNodeList nodes =
      MORVIX_TRY_WRAP(std::move(tagged), "failed to get tagged nodes");
  logging::Debug("GetAllTaggedNodes returned nodes", "count",
                 static_cast<int64_t>(nodes.size()));
  std::vector<TaggedNodeSetPtr> sets;
  if (nodes.empty()) {
    logging::Debug("No tagged nodes found in document");
    return sets;
  }
  set_index_.clear();
  last_cell_.clear();
  last_group_cell_.clear();
  last_group_cell_.reserve(nodes.size());
  for (const auto& node : nodes) {
    if (node == nullptr || node->GetNodeType() == "page") continue;
    FindTaggedInNode(node, sets);
  }
  // It views the sets, which the caller may drop.
  last_group_cell_.clear();
  logging::Debug("Processed tagged nodes", "processed",
                 static_cast<int64_t>(nodes.size()), "nodeSets",
                 static_cast<int64_t>(sets.size()));
  return sets;
}

void ExtractionEngine::Impl::FindTaggedInNode(
    const model::ContentNodePtr& node, std::vector<TaggedNodeSetPtr>& sets) {
  auto tags = CachedTags(node);
  if (!tags) {
    logging::Warn("Error getting tags from node", "error", tags.error());
    return;
  }
  for (const model::Tag& tag : **tags) {
    const EnrichedTaxonPtr* taxon = enriched_taxons_.Find(tag.Name);
    if (taxon == nullptr) {
      logging::Debug("Ignoring tag - not in taxonomies", "tag", tag.Name);
      continue;
    }
    TaggedNodeSetPtr set = SetFromTag(node, tag, *taxon);
    if (set == nullptr) continue;
    auto [it, inserted] =
        set_index_.try_emplace(OccurrenceKey(tag), sets.size());
    if (!inserted) {
      sets[it->second]->Nodes.push_back(node);
      continue;
    }
    if (set->HasGroupUuid) {
      last_group_cell_.insert_or_assign({set->Tag, set->Uuid}, set->CellIndex);
    } else {
      last_cell_[set->Tag] = set->CellIndex;
    }
    sets.push_back(std::move(set));
  }
}

TaggedNodeSetPtr ExtractionEngine::Impl::SetFromTag(
    const model::ContentNodePtr& node, const model::Tag& tag,
    const EnrichedTaxonPtr& taxon) {
  auto set = std::make_shared<model::TaggedNodeSet>();
  set->Tag = tag.Name;
  set->TagUuid = tag.Uuid.value_or("");
  set->TagID = tag.ID;
  set->Taxon = taxon;
  set->Nodes.push_back(node);
  set->HasGroupUuid = tag.GroupUuid.has_value() && !tag.GroupUuid->empty();
  if (tag.CellIndex.has_value()) {
    set->CellIndex = *tag.CellIndex;
  } else {
    // A tag with a group uuid counts the occurrences of its name in that
    // group only: each group's fields start at cell 0, so the fields of one
    // group share a cell and make one object. Tags without a group uuid
    // number their rows among themselves.
    std::optional<int64_t> last;
    if (set->HasGroupUuid) {
      auto found = last_group_cell_.find({tag.Name, *tag.GroupUuid});
      if (found != last_group_cell_.end()) last = found->second;
    } else if (auto found = last_cell_.find(tag.Name);
               found != last_cell_.end()) {
      last = found->second;
    }
    set->CellIndex = last.has_value() ? *last + 1 : 0;
  }
  if (tag.ParentGroupUuid.has_value() && !tag.ParentGroupUuid->empty()) {
    set->ParentUuid = *tag.ParentGroupUuid;
  }
  if (set->HasGroupUuid) {
    set->Uuid = *tag.GroupUuid;
  } else {
    // A row: every field of one group taxon in this cell, its direct fields
    // and those below a taxon that is not a group alike, shares one uuid.
    set->Uuid =
        NameBasedUuid(taxon->GroupPath + ":" + std::to_string(set->CellIndex));
  }
  set->GroupPath = taxon->GroupPath + "/" + set->Uuid;
  set->OwnerUri = tag.OwnerUri.value_or("");
  if (tag.Data.has_value() && !tag.Data->empty()) {
    std::string_view text(reinterpret_cast<const char*>(tag.Data->data()),
                          tag.Data->size());
    auto parsed = ParseJson(text);
    if (parsed && parsed->is_object()) {
      for (auto& [key, value] : parsed->items()) set->Metadata[key] = value;
    } else if (!parsed || !parsed->is_null()) {
      logging::Warn(
          "Failed to parse tag data", "tag", tag.Name, "error",
          parsed ? Error("tag data is not a JSON object") : parsed.error());
    }
  }
  if (tag.Confidence.has_value() && *tag.Confidence > 0) {
    set->Metadata["confidence"] = *tag.Confidence;
  }
  const LinePlace& place = HierarchyMetadata(node);
  if (place.page_number) set->Metadata["page_number"] = *place.page_number;
  if (place.line_index) set->Metadata["line_index"] = *place.line_index;
  if (place.line_number) set->Metadata["line_number"] = *place.line_number;
  model::Taxon& t = *taxon->Taxon;
  if (t.ValuePath.empty()) t.ValuePath = "VALUE_OR_ALL_CONTENT";
  if (AcceptedValuePath(t.ValuePath) || t.Group) return set;
  logging::Debug("Ignoring tag - value path not valid", "tag", tag.Name,
                 "valuePath", t.ValuePath);
  return nullptr;
}

std::vector<model::TaggedNodeGroup> ExtractionEngine::Impl::GroupTaggedNodeSets(
    const std::vector<TaggedNodeSetPtr>& sets) {
  // Groups live in `groups` (key order); the tree is built at the end.
  std::vector<model::TaggedNodeGroup> groups;
  groups.reserve(sets.size());
  std::unordered_map<std::string, size_t> by_key;
  // The first group (key order) of each path and of each uuid.
  std::unordered_map<std::string, size_t> first_by_path;
  // The path of the group each group hangs under: that of the nearest group
  // taxon above its own (a taxon that is not a group in between holds its
  // fields in that group's objects), or of the topmost taxon above it when
  // none is a group; empty for a top-level taxon.
  std::vector<std::string> above;
  above.reserve(sets.size());
  auto file = [&](model::TaggedNodeGroup group) {
    const size_t i = groups.size();
    by_key.emplace(group.GroupPath, i);
    first_by_path.emplace(group.Path, i);
    std::string parent = model::GetParentPath(group.Path);
    if (const EnrichedTaxonPtr* found = enriched_taxons_.Find(parent);
        found != nullptr && *found != nullptr) {
      parent = GroupOf(*found)->Path;
    }
    above.push_back(std::move(parent));
    groups.push_back(std::move(group));
    return i;
  };

  // The parent of each row without a group uuid: a row is its group taxon
  // and its row number under the parent its tags name. Its tags that name
  // no parent belong to it, and a tag that names another parent makes a row
  // of its own there; where the tags of one row number name several
  // parents, those naming none go with the least, so that the order of a
  // row's tags changes nothing.
  std::unordered_map<std::string_view, std::string_view> row_parents;
  for (const auto& set : sets) {
    if (set->HasGroupUuid || set->ParentUuid.empty()) continue;
    auto [it, inserted] =
        row_parents.try_emplace(set->GroupPath, set->ParentUuid);
    if (!inserted && set->ParentUuid < it->second) it->second = set->ParentUuid;
  }

  // Phase 1: one group per group path.
  for (const auto& set : sets) {
    std::string_view parent = set->ParentUuid;
    const std::string* key = &set->GroupPath;
    std::string other_parent_key;
    if (!set->HasGroupUuid && !row_parents.empty()) {
      auto row = row_parents.find(set->GroupPath);
      const std::string_view row_parent =
          row == row_parents.end() ? std::string_view() : row->second;
      if (parent.empty()) {
        parent = row_parent;
      } else if (parent != row_parent) {
        other_parent_key = set->GroupPath + "^";
        other_parent_key += parent;
        key = &other_parent_key;
      }
    }
    auto it = by_key.find(*key);
    size_t i;
    if (it == by_key.end()) {
      model::TaggedNodeGroup group;
      group.Uuid = set->Uuid;
      group.Taxon = GroupOf(set->Taxon);
      group.Path = group.Taxon->Path;
      group.ParentUuid = parent;
      group.CellIndex = set->CellIndex;
      group.GroupPath = *key;
      group.IsRow = !set->HasGroupUuid;
      // A group named by a group uuid never merges into an object of
      // another group, whether or not its tags have uuids of their own.
      group.NeverJoinsByPosition = set->HasGroupUuid;
      i = file(std::move(group));
    } else {
      i = it->second;
      // A group hangs under the parent the first of its tags that names
      // one names.
      if (groups[i].ParentUuid.empty()) groups[i].ParentUuid = parent;
    }
    groups[i].TaggedNodes.push_back(set);
  }

  // Phase 2: orphans to existing parents.
  for (size_t i = 0; i < groups.size(); ++i) {
    model::TaggedNodeGroup& group = groups[i];
    if (!group.ParentUuid.empty()) continue;
    const std::string parent_path = group.GetParentPathBelow(above[i]);
    if (parent_path.empty()) continue;
    auto parent = first_by_path.find(parent_path);
    if (parent == first_by_path.end()) continue;
    logging::Debug("Connecting orphan to parent", "orphan", group.GroupPath,
                   "parent", groups[parent->second].GroupPath);
    group.ParentUuid = groups[parent->second].Uuid;
    group.NeverJoinsByPosition = true;
  }

  // Phase 3: missing parents, in the order first noted.
  std::vector<std::string> missing;
  std::unordered_set<std::string> noted;
  for (size_t i = 0; i < groups.size(); ++i) {
    model::TaggedNodeGroup& group = groups[i];
    const std::string& taxon_parent = above[i];
    if (taxon_parent.empty() || first_by_path.contains(taxon_parent)) continue;
    logging::Debug("Missing parent for group", "taxonParentPath", taxon_parent,
                   "groupPath", group.Path);
    if (noted.insert(taxon_parent).second) missing.push_back(taxon_parent);
    // A parent uuid its tags name names no group: the group hangs as an
    // orphan does, and joins no object by position.
    if (!group.ParentUuid.empty()) group.NeverJoinsByPosition = true;
    group.ParentUuid.clear();
  }

  // Phase 4: created parents.
  for (const std::string& parent_path : missing) {
    model::Taxon* taxon = nullptr;
    for (const auto& taxonomy : taxonomies_) {
      taxon = taxonomy->FindTaxonByPath(parent_path);
      if (taxon != nullptr) break;
    }
    if (taxon == nullptr) continue;
    EnrichedTaxonPtr enriched;
    if (const EnrichedTaxonPtr* found = enriched_taxons_.Find(parent_path)) {
      enriched = *found;
    } else {
      enriched = std::make_shared<model::EnrichedTaxon>();
      enriched->Taxon =
          std::shared_ptr<model::Taxon>(taxonomies_.front(), taxon);
      enriched->Taxonomy = taxonomies_.front();
      enriched->Path = taxon->Path;
      enriched->GroupPath = taxon->Path;
      enriched_taxons_.Set(parent_path, enriched);
    }
    model::TaggedNodeGroup parent;
    auto uuid = NewUuidV4();
    parent.Uuid = uuid ? *uuid : NameBasedUuid(parent_path);
    parent.Path = parent_path;
    parent.GroupPath = parent_path;
    parent.CellIndex = 0;
    parent.Taxon = enriched;
    const std::string parent_uuid = parent.Uuid;
    file(std::move(parent));
    logging::Debug("Created missing parent with enriched taxon",
                   "taxonParentPath", parent_path);
    for (size_t i = 0; i < groups.size(); ++i) {
      model::TaggedNodeGroup& group = groups[i];
      if (above[i] == parent_path && group.ParentUuid.empty()) {
        group.ParentUuid = parent_uuid;
        logging::Debug("Connected child to newly created parent", "child",
                       group.Path, "parent", parent_path);
      }
    }
  }

  // Phase 5: the tree. Children are attached by index first, then moved
  // into their parents from the deepest level up.
  // The first group of each uuid and path: one uuid may name groups of
  // several taxa (a place and an invoice), and a group's parent is the
  // group of that uuid at the path it hangs under.
  // The keys view the groups' own fields, which stay as they are here.
  std::unordered_map<std::string_view,
                     std::unordered_map<std::string_view, size_t>>
      first_by_uuid;
  for (size_t i = 0; i < groups.size(); ++i) {
    first_by_uuid[groups[i].Path].emplace(groups[i].Uuid, i);
  }
  std::vector<std::vector<size_t>> children(groups.size());
  std::vector<size_t> roots;
  for (size_t i = 0; i < groups.size(); ++i) {
    model::TaggedNodeGroup& group = groups[i];
    const std::string& tp = above[i];
    const std::string pp = group.GetParentPathBelow(tp);
    if (tp.empty()) {
      logging::Debug("Adding root node", "path", group.Path, "groupPath",
                     group.GroupPath);
      roots.push_back(i);
      continue;
    }
    std::optional<size_t> parent;
    if (auto k = by_key.find(pp);
        k != by_key.end() && groups[k->second].Path != group.Path) {
      parent = k->second;
    } else if (std::optional<size_t> named =
                   group.ParentUuid.empty()
                       ? std::nullopt
                       : FindIn(first_by_uuid, tp,
                                std::string_view(group.ParentUuid));
               named.has_value()) {
      parent = *named;
    } else if (auto p = first_by_path.find(tp); p != first_by_path.end()) {
      // The parent uuid its tags name names no group of that path: it hangs
      // as an orphan does, and joins no object by position.
      parent = p->second;
      group.ParentUuid = groups[p->second].Uuid;
      group.NeverJoinsByPosition = true;
    }
    if (parent.has_value() && *parent != i) {
      children[*parent].push_back(i);
    } else {
      logging::Debug("No parent found, adding as root", "path", group.Path,
                     "parentPath", pp, "taxonParentPath", tp, "parentUUID",
                     group.ParentUuid, "groupPath", group.GroupPath);
      roots.push_back(i);
    }
  }
  // Assemble bottom-up without recursion: a group is moved into its parent
  // only after all of its own children were moved into it. Groups caught in
  // a cycle of parents (a crafted file) become roots.
  std::vector<int> pending(groups.size(), 0);
  std::vector<std::optional<size_t>> parent_of(groups.size());
  for (size_t p = 0; p < groups.size(); ++p) {
    for (size_t c : children[p]) parent_of[c] = p;
    pending[p] = static_cast<int>(children[p].size());
  }
  std::vector<std::optional<model::TaggedNodeGroup>> built(groups.size());
  std::vector<size_t> ready;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (pending[i] == 0) ready.push_back(i);
  }
  while (!ready.empty()) {
    size_t i = ready.back();
    ready.pop_back();
    model::TaggedNodeGroup group = std::move(groups[i]);
    for (size_t c : children[i]) group.Children.push_back(std::move(*built[c]));
    built[i] = std::move(group);
    if (parent_of[i].has_value() && --pending[*parent_of[i]] == 0) {
      ready.push_back(*parent_of[i]);
    }
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    if (built[i].has_value() || parent_of[i] == std::nullopt) continue;
    model::TaggedNodeGroup group = std::move(groups[i]);
    for (size_t c : children[i]) {
      if (built[c].has_value()) group.Children.push_back(std::move(*built[c]));
      built[c].reset();
    }
    built[i] = std::move(group);
    roots.push_back(i);
  }
  std::vector<model::TaggedNodeGroup> out;
  for (size_t i : roots) {
    if (built[i].has_value()) out.push_back(std::move(*built[i]));
  }
  return out;
}

}  // namespace morvix::service::extraction
