/*
 * Answers an extraction run's questions about nodes (tags, parents, children, subtree text, page,
 * line and box) from shared caches. ReadTaggedNodes comes first and tries to load in one read of
 * the document what the run will need. The lookups then use the caches and go to the document only
 * for what is not there, usually storing the answer. Places and boxes come from the preloaded tree
 * of node shapes where it knows the node, and otherwise from walking the nodes themselves. A
 * failed preload is not fatal: it clears read_whole, which marks that later reads are to be
 * expected.
 */
#include "service/extraction/node_caches.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/rule_check.h"
#include "logging/logger.h"
#include "model/bounding_box_repository.h"
#include "model/document.h"
#include "model/node_repositories.h"
#include "model/repository_manager.h"

namespace morvix::service::extraction {

void ExtractionEngine::Impl::Caches::ReadAgain(std::string_view what) const {
  // Lookups call this just before they turn to the document. It matters only when rule checks are
  // built in and the preload was complete: a miss then means the run mixes two reads of a file
  // that may have changed in between.
  if constexpr (kCheckRules) {
    if (read_whole) {
      RuleBroken(fmt::format(
          "an extraction run read {} again from the file in its middle", what));
    }
  }
}

Result<model::ContentNodeList> ExtractionEngine::Impl::ReadTaggedNodes() {
  Caches& c = *caches_;
  if (document_->GetRepos() == nullptr) {
    logging::Debug("No repository manager available for extraction preload");
    // Without repositories nothing is preloaded, and the lookups fill the caches one node at a
    // time.
    c.read_whole = false;
    return document_->GetAllTaggedNodes();
  }
  // The list of tagged nodes and everything the run reads of them are one
  // read of the document: one state of the file, whatever another
  // connection commits meanwhile. A later run of the engine keeps what the
  // caches hold and reads, with its list, only what they lack of it.
  c.read_whole = false;
  return document_->GetAllTaggedNodesWith(
      [&](model::RepositoryManager& repos, const model::NodeRecords& tagged) {
        // Set first, because the two early returns below need nothing more: either there are no
        // tagged nodes or the tags of every one are cached already.
        c.read_whole = true;
        if (tagged.empty()) return;
        bool lacking = false;
        for (const model::NodeRecord& record : tagged) {
          // Cached tags stand for the whole preload here. A single tagged node without them starts
          // the loading again.
          if (!c.tags.contains(static_cast<uint64_t>(record.Row.ID))) {
            lacking = true;
            break;
          }
        }
        if (!lacking) {
          logging::Debug("Extraction data already preloaded, skipping");
          return;
        }
        // Tags must be loaded first, because MayTakeSubtreeTexts looks at them. A failed step does
        // not stop the others; it only leaves read_whole false, and whatever did load is still
        // used.
        const bool tags = PreloadTags(repos);
        const bool shapes = PreloadShapes(repos);
        const bool texts =
            !MayTakeSubtreeTexts(tagged) || PreloadAllContent(repos, tagged);
        c.read_whole = tags && shapes && texts;
      });
}

bool ExtractionEngine::Impl::MayTakeSubtreeTexts(
    const model::NodeRecords& tagged) const {
  // A value comes from a subtree's text (BuildAttribute, ValueFromNodes)
  // where its taxon's value path asks for it, or where its tag has no value
  // and its nodes no text of their own.
  bool by_value_path = false;
  // If no taxon asks for subtree text by its value path, a node with content of its own can be
  // passed over below without looking at its tags.
  for (const auto& [path, taxon] : enriched_taxons_) {
    if (taxon == nullptr || taxon->Taxon == nullptr) continue;
    const std::string& value_path = taxon->Taxon->ValuePath;
    if (value_path == "ALL_CONTENT" || value_path == "DERIVED") {
      by_value_path = true;
      break;
    }
  }
  for (const model::NodeRecord& record : tagged) {
    if (!by_value_path && !record.Content.empty()) continue;
    if (record.Type == "page") continue;
    auto tags = caches_->tags.find(static_cast<uint64_t>(record.Row.ID));
    // Without cached tags nothing can be ruled out, so the answer is yes. A needless preload costs
    // time, but a missing one would mean reading the file again during the run.
    if (tags == caches_->tags.end()) return true;
    for (const model::Tag& tag : tags->second) {
      const EnrichedTaxonPtr* taxon = enriched_taxons_.Find(tag.Name);
      if (taxon == nullptr || *taxon == nullptr || (*taxon)->Taxon == nullptr) {
        continue;
      }
      const std::string& path = (*taxon)->Taxon->ValuePath;
      if (path == "ALL_CONTENT" || path == "DERIVED") return true;
      // The fallback case: a tag without a value on a node without content can only get its text
      // from the nodes below. A VALUE_ONLY taxon never does so.
      if (path != "VALUE_ONLY" && tag.TagValue.value_or("").empty() &&
          record.Content.empty()) {
        return true;
      }
    }
  }
  return false;
}

bool ExtractionEngine::Impl::PreloadTags(model::RepositoryManager& repos) {
  Caches& c = *caches_;
  logging::Debug("Preloading tagged nodes with tags");
  auto rows = repos.NodeBulkReads().GetTaggedNodesWithTags();
  if (!rows) {
    logging::Warn("Failed to preload tagged nodes with tags", "error",
                  rows.error());
    return false;
  }
  // Nodes the caches hold already keep the tags read then.
  const bool fresh = c.tags.empty();
  std::unordered_map<uint64_t, model::TagList> read;
  std::unordered_map<uint64_t, model::TagList>& into = fresh ? c.tags : read;
  for (auto& row : *rows) {
    const auto node = static_cast<uint64_t>(row.NodeID);
    if (!fresh && c.tags.contains(node)) continue;
    model::Tag tag;
    tag.ID = row.TagID;
    tag.Name = std::move(row.TagName);
    tag.Uuid = row.TagUuid.value_or("");
    tag.TagValue = row.TagValue.value_or("");
    tag.OwnerUri = row.OwnerUri.value_or("");
    tag.GroupUuid = std::move(row.GroupUuid);
    tag.ParentGroupUuid = std::move(row.ParentGroupUuid);
    tag.Confidence = row.Confidence;
    tag.CellIndex = row.CellIndex;
    tag.StartPos = row.StartPos;
    tag.EndPos = row.EndPos;
    tag.Data = std::move(row.TagData);
    into[node].push_back(std::move(tag));
  }
  // Only nodes the cache lacks are moved over. On a first load the rows went straight into the
  // cache, and there is nothing to merge.
  c.tags.merge(read);
  logging::Debug("Preloaded tags for nodes", "count",
                 static_cast<int64_t>(c.tags.size()));
  return true;
}

bool ExtractionEngine::Impl::PreloadAllContent(
    model::RepositoryManager& repos, const model::NodeRecords& tagged) {
  Caches& c = *caches_;
  logging::Debug("Preloading content for tagged nodes");
  auto texts = repos.NodeBulkReads().GetAllContentForNodes();
  if (!texts) {
    logging::Warn("Failed to preload content", "error", texts.error());
    return false;
  }
  for (auto& row : *texts) {
    // A text cached earlier is kept, so a node's text does not change between runs that share
    // these caches.
    c.all_content.try_emplace(static_cast<uint64_t>(row.RootID),
                              std::move(row.AllContent));
  }
  // A node without a text in its subtree has no row: its text is empty.
  for (const model::NodeRecord& record : tagged) {
    c.all_content.try_emplace(static_cast<uint64_t>(record.Row.ID));
  }
  logging::Debug("Preloaded content for nodes", "count",
                 static_cast<int64_t>(c.all_content.size()));
  return true;
}

bool ExtractionEngine::Impl::PreloadShapes(model::RepositoryManager& repos) {
  Caches& c = *caches_;
  // Both lists are read before any cache is touched, so a failure leaves the shapes as they were
  // and shapes_loaded unchanged.
  auto nodes = repos.NodeBulkReads().ListAll();
  auto boxes = repos.BoundingBoxes().ListAll();
  if (!nodes || !boxes) {
    logging::Warn("Failed to preload the node tree", "error",
                  !nodes ? nodes.error() : boxes.error());
    return false;
  }
  // Nodes the caches hold already keep their places and boxes as read
  // then; the others join them.
  const bool fresh = !c.shapes_loaded;
  std::unordered_set<uint64_t> added;
  std::unordered_set<uint64_t> parents;
  for (const model::NodeRecord& record : *nodes) {
    const auto id = static_cast<uint64_t>(record.Row.ID);
    auto [it, inserted] = c.shapes.try_emplace(id);
    if (!inserted) continue;
    NodeShape& shape = it->second;
    // A parent of 0 means the node has none, and the upward walks over shapes stop on it.
    shape.parent = static_cast<uint64_t>(record.Row.ParentID.value_or(0));
    shape.index = record.Row.Idx;
    shape.type = record.Type;
    // The parent's own record need not have been met yet. The lists are therefore sorted only
    // after the loop, when every child's index is known.
    if (shape.parent != 0) c.shape_children[shape.parent].push_back(id);
    if (!fresh) {
      added.insert(id);
      // On a later load only parents that gained a child need sorting again.
      if (shape.parent != 0) parents.insert(shape.parent);
    }
  }
  // Children in the order the document lists them: by index (none first),
  // then by id.
  auto sort = [&](std::vector<uint64_t>& kids) {
    std::stable_sort(kids.begin(), kids.end(), [&](uint64_t a, uint64_t b) {
      // An id enters a child list only after its shape is stored, so these lookups add nothing to
      // the map during the sort. Children with no index, 0 and 0 and the ids 9, 5 and 4 come out
      // as 9, 4, 5.
      const NodeShape& x = c.shapes[a];
      const NodeShape& y = c.shapes[b];
      if (x.index != y.index) return x.index < y.index;
      return a < b;
    });
  };
  if (fresh) {
    for (auto& [parent, kids] : c.shape_children) sort(kids);
  } else {
    for (uint64_t parent : parents) sort(c.shape_children[parent]);
  }
  for (const model::RectangularBoundingBox& box : *boxes) {
    const auto id = static_cast<uint64_t>(box.ContentNodeID);
    // On a later load a box is taken only for a node added just now, so that a node's box and
    // place come from the same read. If a node has several boxes, the last one listed stays.
    if (fresh || added.contains(id)) c.boxes[id] = box;
  }
  c.shapes_loaded = true;
  return true;
}

model::ContentNodePtr ExtractionEngine::Impl::FirstNodeTaggedWith(
    const std::string& uuid) {
  if (!tag_uuids_indexed_) {
    // Set before the index is built, so an index given up below is not tried again on each call
    // while the flag stays set.
    tag_uuids_indexed_ = true;
    // The run's list is in ascending id: the first node of each uuid is the
    // first met. Where a node's tags are not cached, the document answers.
    nodes_by_tag_uuid_.emplace();
    for (const model::ContentNodePtr& node : run_nodes_) {
      auto tags = caches_->tags.find(node->GetID());
      if (tags == caches_->tags.end()) {
        // One node without cached tags discards the whole index: a partial one could miss a uuid
        // or return a node that is not the first with it.
        nodes_by_tag_uuid_.reset();
        break;
      }
      for (const model::Tag& tag : tags->second) {
        if (tag.Uuid.has_value() && !tag.Uuid->empty()) {
          // Does not replace an existing entry, which is what keeps the first node of a uuid.
          nodes_by_tag_uuid_->try_emplace(*tag.Uuid, node);
        }
      }
    }
  }
  if (nodes_by_tag_uuid_.has_value()) {
    auto found = nodes_by_tag_uuid_->find(uuid);
    return found == nodes_by_tag_uuid_->end() ? nullptr : found->second;
  }
  caches_->ReadAgain("the nodes of a tag uuid");
  auto nodes = document_->GetTaggedNodeByTagUuid(uuid);
  // A failed read and a uuid that no node carries look the same to the caller: null.
  if (!nodes || nodes->empty()) return nullptr;
  return nodes->front();
}

Result<const model::TagList*> ExtractionEngine::Impl::CachedTags(
    const model::ContentNodePtr& node) {
  auto it = caches_->tags.find(node->GetID());
  // The pointer leads into the cache itself. Later insertions do not move it, but it is valid only
  // while the node's entry stays there.
  if (it != caches_->tags.end()) return &it->second;
  caches_->ReadAgain("a node's tags");
  // A failed read returns here before anything is stored, so the next call tries again.
  // CachedParent and CachedChildren work the same way.
  model::TagList tags = MORVIX_TRY(node->GetTags());
  return &(caches_->tags[node->GetID()] = std::move(tags));
}

Result<model::ContentNodePtr> ExtractionEngine::Impl::CachedParent(
    const model::ContentNodePtr& node) {
  auto it = caches_->parents.find(node->GetID());
  if (it != caches_->parents.end()) return it->second;
  caches_->ReadAgain("a node's parent");
  model::ContentNodePtr parent = MORVIX_TRY(node->GetParent());
  // A null parent is stored as well, so the top of the tree is asked for only once.
  caches_->parents[node->GetID()] = parent;
  return parent;
}

Result<model::ContentNodeList> ExtractionEngine::Impl::CachedChildren(
    const model::ContentNodePtr& node) {
  auto it = caches_->children.find(node->GetID());
  if (it != caches_->children.end()) return it->second;
  caches_->ReadAgain("a node's children");
  model::ContentNodeList children = MORVIX_TRY(node->GetChildren());
  // The caller gets its own list of node pointers, so changing that list does not change the
  // cached one.
  caches_->children[node->GetID()] = children;
  return children;
}

std::string ExtractionEngine::Impl::CachedAllContent(
    const model::ContentNodePtr& node) {
  if (node == nullptr) return "";
  Caches& c = *caches_;
  const uint64_t id = node->GetID();
  // Three sources are tried in turn: a text already known, the cached children, and finally the
  // document. Texts found by the last two are stored for the next call.
  if (auto it = c.all_content.find(id); it != c.all_content.end()) {
    return it->second;
  }
  if (c.children.contains(id)) {
    // Walk the cached children only, depth first, in order.
    std::vector<std::string> pieces;
    // A node's own content comes before that of its children: content "A" with children "B" and
    // "C" gives "A B C". Nodes without content add no piece, so no double spaces arise.
    std::vector<model::ContentNodePtr> stack{node};
    while (!stack.empty()) {
      model::ContentNodePtr current = std::move(stack.back());
      stack.pop_back();
      std::string content = current->GetContent();
      if (!content.empty()) pieces.push_back(std::move(content));
      auto kids = c.children.find(current->GetID());
      // A node whose children are not cached counts as a leaf here; its children are not fetched.
      if (kids == c.children.end()) continue;
      // Pushed in reverse, because the stack returns the last one first and the first child must
      // be visited next.
      for (auto k = kids->second.rbegin(); k != kids->second.rend(); ++k) {
        if (*k != nullptr) stack.push_back(*k);
      }
    }
    std::string text;
    for (size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) text += ' ';
      text += pieces[i];
    }
    c.all_content[id] = text;
    return text;
  }
  c.ReadAgain("the text of a node's subtree");
  auto text = node->GetAllContent(" ", false);
  if (!text) {
    logging::Warn("Error getting all content for node", "nodeID", id, "error",
                  text.error());
    // On failure the node's own content stands in for the subtree. It is not cached, so a later
    // call can still get the full text.
    return node->GetContent();
  }
  c.all_content[id] = *text;
  return *text;
}

model::ContentNodeList ExtractionEngine::Impl::ChildrenOfType(
    const model::ContentNodePtr& node, const std::string& type) {
  // The key joins id and type, as in "12-line", because one node can be asked for several types.
  const std::string key = std::to_string(node->GetID()) + "-" + type;
  if (auto it = caches_->children_by_type.find(key);
      it != caches_->children_by_type.end()) {
    return it->second;
  }
  // Depth-first pre-order over the children the caches know or can read;
  // a node met twice (a damaged tree) is not walked again.
  model::ContentNodeList out;
  std::vector<model::ContentNodePtr> stack{node};
  std::unordered_map<uint64_t, bool> seen;
  while (!stack.empty()) {
    model::ContentNodePtr current = std::move(stack.back());
    stack.pop_back();
    if (!seen.emplace(current->GetID(), true).second) continue;
    // The starting node is tested too, so a node of the wanted type is the first in its own list.
    if (current->GetNodeType() == type) out.push_back(current);
    auto kids = CachedChildren(current);
    // A node whose children cannot be read is treated as a leaf. The list found is cached even so,
    // and later calls return it without trying again.
    if (!kids) continue;
    for (auto k = kids->rbegin(); k != kids->rend(); ++k) {
      if (*k != nullptr) stack.push_back(*k);
    }
  }
  caches_->children_by_type[key] = out;
  return out;
}

model::ContentNodePtr ExtractionEngine::Impl::PageNodeOf(
    const model::ContentNodePtr& node) {
  // The search starts at the node itself, so a page is its own page. Null means that no page is
  // above the node, that a parent could not be read, or that the parents form a loop.
  model::ContentNodePtr current = node;
  // A crafted file may link a node under its own descendant: stop on a
  // node met before.
  std::unordered_map<uint64_t, bool> seen;
  while (current != nullptr) {
    if (current->GetNodeType() == "page") return current;
    if (!seen.emplace(current->GetID(), true).second) return nullptr;
    auto parent = CachedParent(current);
    if (!parent) return nullptr;
    current = *parent;
  }
  return nullptr;
}

const ExtractionEngine::Impl::LinePlace&
ExtractionEngine::Impl::HierarchyMetadata(const model::ContentNodePtr& node) {
  Caches& c = *caches_;
  // The result is a reference to the cache entry, so it holds only while that entry stays in
  // place.
  if (auto it = c.hierarchy.find(node->GetID()); it != c.hierarchy.end()) {
    return it->second;
  }
  // The preloaded shapes are preferred because they need no reads. The walk below gives the same
  // kind of answer for a node they do not know.
  if (c.shapes_loaded && c.shapes.contains(node->GetID())) {
    return c.hierarchy[node->GetID()] = HierarchyFromShapes(node->GetID());
  }
  model::ContentNodePtr line;
  model::ContentNodePtr page;
  model::ContentNodePtr current = node;
  std::unordered_map<uint64_t, bool> seen;
  // Goes up until both the nearest line and the nearest page are found, counting the node itself.
  // A failed read or a loop ends the walk with what was found so far.
  while (current != nullptr && (line == nullptr || page == nullptr)) {
    if (!seen.emplace(current->GetID(), true).second) break;
    const std::string type = current->GetNodeType();
    if (line == nullptr && type == "line") line = current;
    if (page == nullptr && type == "page") page = current;
    if (line != nullptr && page != nullptr) break;
    auto parent = CachedParent(current);
    if (!parent) break;
    current = *parent;
  }
  LinePlace out;
  // Indexes count from 0 and numbers from 1, so a page with index 0 is page 1. A page without an
  // index is treated as if there were no page.
  if (page != nullptr && page->GetIndex().has_value()) {
    out.page_number = *page->GetIndex() + 1;
    if (line != nullptr) {
      if (line->GetIndex().has_value()) out.line_index = *line->GetIndex();
      // The line number is the line's position among all lines of the page, while line_index is
      // its place under its own parent. With two blocks of three lines each, the first line of the
      // second block has index 0 but number 4.
      model::ContentNodeList lines = ChildrenOfType(page, "line");
      bool found = false;
      for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i]->GetID() == line->GetID()) {
          out.line_number = static_cast<int64_t>(i) + 1;
          found = true;
          break;
        }
      }
      // A line that is not among the lines found for the page is numbered from its own index.
      if (!found && line->GetIndex().has_value()) {
        out.line_number = *line->GetIndex() + 1;
      }
    }
  } else if (line != nullptr && line->GetIndex().has_value()) {
    // Without a usable page the line can be numbered only by its own index, and the page number
    // stays unset.
    out.line_index = *line->GetIndex();
    out.line_number = *line->GetIndex() + 1;
  }
  return c.hierarchy[node->GetID()] = std::move(out);
}

ExtractionEngine::Impl::LinePlace ExtractionEngine::Impl::HierarchyFromShapes(
    uint64_t id) {
  // Does the work of HierarchyMetadata on the preloaded shapes alone, with the same rules for
  // numbers and fallbacks but without touching the document.
  Caches& c = *caches_;
  const NodeShape* line = nullptr;
  const NodeShape* page = nullptr;
  uint64_t line_id = 0;
  uint64_t page_id = 0;
  // A walk longer than the tree has nodes is caught in a cycle of parents (a
  // crafted file): it has met every node of its path by then.
  size_t steps = 0;
  for (uint64_t current = id;
       current != 0 && (line == nullptr || page == nullptr) &&
       steps <= c.shapes.size();
       ++steps) {
    auto shape = c.shapes.find(current);
    if (shape == c.shapes.end()) break;
    if (line == nullptr && shape->second.type == "line") {
      line = &shape->second;
      line_id = current;
    }
    if (page == nullptr && shape->second.type == "page") {
      page = &shape->second;
      page_id = current;
    }
    current = shape->second.parent;
  }
  LinePlace out;
  const std::optional<int64_t> line_index =
      line != nullptr ? line->index : std::nullopt;
  if (page != nullptr && page->index.has_value()) {
    out.page_number = *page->index + 1;
    if (line != nullptr) {
      out.line_index = line_index;
      // The positions of a page's lines are worked out once and kept, so asking for each line of a
      // long page does not walk that page again.
      auto lines = c.page_lines.find(page_id);
      if (lines == c.page_lines.end()) {
        // The page's lines, depth first, each node once.
        std::unordered_map<uint64_t, int64_t> found;
        std::vector<uint64_t> stack{page_id};
        std::unordered_set<uint64_t> visited;
        while (!stack.empty()) {
          uint64_t n = stack.back();
          stack.pop_back();
          // A node met twice is skipped, so a loop among the children cannot keep the walk going.
          if (!visited.insert(n).second) continue;
          if (c.shapes[n].type == "line") {
            // The size before insertion is the line's position counted from 0: the first line gets
            // 0, the second 1. The number given out below is one higher.
            found.emplace(n, static_cast<int64_t>(found.size()));
          }
          auto kids = c.shape_children.find(n);
          if (kids == c.shape_children.end()) continue;
          // Inserted in reverse, so the first child ends on top of the stack and lines are met in
          // document order.
          stack.insert(stack.end(), kids->second.rbegin(), kids->second.rend());
        }
        lines = c.page_lines.emplace(page_id, std::move(found)).first;
      }
      if (auto pos = lines->second.find(line_id); pos != lines->second.end()) {
        out.line_number = pos->second + 1;
      } else if (line_index.has_value()) {
        // A line the walk from the page did not reach gets its number from its own index.
        out.line_number = *line_index + 1;
      }
    }
  } else if (line_index.has_value()) {
    out.line_index = line_index;
    out.line_number = *line_index + 1;
  }
  return out;
}

Result<std::optional<model::RectangularBoundingBox>>
ExtractionEngine::Impl::BoxOf(const model::ContentNodePtr& node) {
  const Caches& c = *caches_;
  if (c.shapes_loaded && c.shapes.contains(node->GetID())) {
    auto box = c.boxes.find(node->GetID());
    // For a node the shapes know, a missing entry means that the box list had none for it, so the
    // document is not asked.
    if (box == c.boxes.end()) return std::nullopt;
    return box->second;
  }
  caches_->ReadAgain("a node's box");
  // This answer is not cached: each call for a node outside the shapes reads its box again.
  return node->GetBoundingBox();
}

std::optional<ExtractionEngine::Impl::PageInfo>
ExtractionEngine::Impl::PageInfoOf(const model::ContentNodePtr& node) {
  Caches& c = *caches_;
  if (c.shapes_loaded && c.shapes.contains(node->GetID())) {
    std::unordered_set<uint64_t> seen;
    // Climbs from the node itself to the nearest page by shapes alone. A loop, a parent without a
    // shape or reaching the top without a page all give no page.
    for (uint64_t current = node->GetID(); current != 0;) {
      if (!seen.insert(current).second) return std::nullopt;
      auto shape = c.shapes.find(current);
      if (shape == c.shapes.end()) return std::nullopt;
      if (shape->second.type == "page") {
        PageInfo page{current, shape->second.index, std::nullopt};
        // A page without a box is still returned, so callers must check the box separately from
        // the page.
        if (auto box = c.boxes.find(current); box != c.boxes.end()) {
          page.box = box->second;
        }
        return page;
      }
      current = shape->second.parent;
    }
    return std::nullopt;
  }
  caches_->ReadAgain("the page of a node");
  model::ContentNodePtr page = PageNodeOf(node);
  if (page == nullptr) return std::nullopt;
  PageInfo info{page->GetID(), page->GetIndex(), std::nullopt};
  // A failed read of the box is treated like a missing one: the page's id and index are still
  // returned.
  if (auto box = page->GetBoundingBox(); box && box->has_value()) {
    info.box = **box;
  }
  return info;
}

}  // namespace morvix::service::extraction
