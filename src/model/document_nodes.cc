// The node operations of Document: the root, node creation, lookups, counts,
// outline lines and the labelling preload.
#include <bit>
#include <unordered_map>
#include <utility>

#include "model/bounding_box_repository.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/feature_repository.h"
#include "model/node_repositories.h"
#include "model/tag_repository.h"

namespace morvix::model {

// Hands out the root held in memory without reading the file; null when none is set.
ContentNodePtr Document::GetContentNode() {
  auto guard = ReadLockOneStatement();
  return content_node_;
}

// A null node clears the held root. Otherwise the row is written and the node attached before the
// pointer is replaced, so a failure on the way keeps the previous root.
Status Document::SetContentNode(ContentNodePtr node) {
  return WithRepos(kWrite, [&](RepositoryManager&) -> Status {
    if (node != nullptr) {
      // A node with no lock yet may be taken in; one that carries another document's lock is
      // refused before anything is written.
      if (node->lock_ != nullptr && node->lock_ != lock_.get()) {
        return Fail(ErrForeignNode);
      }
      // The held root is read under the shared lock, without its own
      // guard: never a node that no longer exists, and brought up to date.
      MORVIX_TRY(node->WriteRowLocked());
      AttachLocked(*node);
    }
    content_node_ = std::move(node);
    return {};
  });
}

// Stores a row without a parent and gives back its node. It does not become the document's held
// root; that takes SetContentNode.
Result<ContentNodePtr> Document::CreateContentNode(
    std::string_view type_name, std::string content,
    std::optional<int64_t> index) {
  return WithRepos(kWrite,
                   [&](RepositoryManager& repos) -> Result<ContentNodePtr> {
                     NodeRecord record;
                     record.Type = std::string(type_name);
                     record.Content = std::move(content);
                     record.Row.Idx = index;
                     record.Row.Virtual = 0;
                     // Stored before the object is made, as the record is moved into the node just
                     // after; a failed store gives no node.
                     MORVIX_TRY(ContentNode::CreateRowLocked(
                         repos.NodeWrites(), record, lock_.get()));
                     return std::make_shared<ContentNode>(std::move(record),
                                                          LinksLocked(false));
                   });
}

// Ends in one of three ways: a virtual node is returned without its row being stored, a node
// without a parent is stored directly, and one with a parent is stored by that parent. The whole
// runs in one write section, so the parent's id and the type found early still hold when the row
// is written.
Result<ContentNodePtr> Document::CreateNodeWithOptions(
    std::string_view type_name, std::string content, bool is_virtual,
    ContentNodePtr parent, std::optional<int64_t> index) {
  return WithRepos(
      kWrite, [&](RepositoryManager& repos) -> Result<ContentNodePtr> {
        std::optional<int64_t> parent_id;
        if (parent != nullptr) {
          if (parent->lock_ != nullptr && parent->lock_ != lock_.get()) {
            return Fail(ErrForeignNode);
          }
          // The parent's id is needed here already, for the type check below and for the new
          // record's ParentID.
          parent_id = MORVIX_TRY(parent->HoldRowLocked());
        }
        NodeRecord record;
        record.Type = std::string(type_name);
        record.Content = std::move(content);
        record.Row.Virtual = is_virtual ? 1 : 0;
        record.Row.Idx = index;
        record.Row.ParentID = parent_id;
        if (parent != nullptr && !is_virtual) {
          // Stored only once the parent can hold the node, as AddChildContent
          // stores it.
          record.Row.ContentNodeTypeID =
              MORVIX_TRY(parent->NewChildTypeLocked(type_name, *parent_id));
        } else {
          // Reached for a virtual node too: its type name is looked up or created although the
          // node itself is not stored.
          record.Row.ContentNodeTypeID =
              MORVIX_TRY(repos.ContentNodeTypes().GetOrCreate(type_name)).ID;
        }
        auto node =
            std::make_shared<ContentNode>(std::move(record), LinksLocked(true));
        // A virtual node keeps the parent's id in its record but is not added to the parent as a
        // child.
        if (is_virtual) return node;
        if (parent == nullptr) {
          MORVIX_TRY(ContentNode::CreateRowLocked(repos.NodeWrites(),
                                                  node->record_, lock_.get()));
          node->CreatedLocked();
          return node;
        }
        // The parent stores the node (and itself first when it is new) by
        // the rules of AddChild, so that a refusal stores nothing.
        MORVIX_TRY(parent->AddChildLocked(*node, index));
        return node;
      });
}

// A negative index stands for none given: -1 is passed on as no index, while 0 is passed on as 0.
Result<ContentNodePtr> Document::CreateNodeWithIndexOptions(
    std::string_view type_name, std::string content, bool is_virtual,
    ContentNodePtr parent, int64_t index) {
  std::optional<int64_t> given;
  if (index >= 0) given = index;
  return CreateNodeWithOptions(type_name, std::move(content), is_virtual,
                               std::move(parent), given);
}

Result<ContentNodePtr> Document::GetNodeByUuid(std::string_view uuid) {
  return WithRepos(kRead,
                   [&](RepositoryManager& repos) -> Result<ContentNodePtr> {
                     std::optional<NodeRecord> record =
                         MORVIX_TRY(repos.Navigation().GetNodeByUuid(uuid));
                     // An unknown uuid is a success with a null pointer, so callers must check the
                     // pointer as well as the result.
                     if (!record.has_value()) return ContentNodePtr();
                     return std::make_shared<ContentNode>(std::move(*record),
                                                          LinksLocked(true));
                   });
}

Result<ContentNodePtr> Document::GetNodeByID(uint64_t id) {
  return WithRepos(
      kRead, [&](RepositoryManager& repos) -> Result<ContentNodePtr> {
        // Keeps the 64 bits as they are: ids up to 2^63 - 1 are unchanged, and larger ones turn
        // negative (2^64 - 1 becomes -1). A failed lookup is returned as an error, not as a null
        // node.
        NodeRecord record =
            MORVIX_TRY(repos.Navigation().GetByID(std::bit_cast<int64_t>(id)));
        return std::make_shared<ContentNode>(std::move(record),
                                             LinksLocked(false));
      });
}

Result<int64_t> Document::GetNodeCountByType(std::string_view type_name) {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Navigation().CountByTypeName(type_name);
  });
}

Result<ContentNodeList> Document::SelectNodesByType(std::string_view type_name,
                                                    int64_t limit) {
  // One read lock covers both the query and the making of the nodes, since LinksLocked expects the
  // lock to be held.
  auto guard = ReadLock();
  NodeRecords records =
      MORVIX_TRY(repos_->NodeBulkReads().SelectNodesByType(type_name, limit));
  ContentNodeList nodes;
  nodes.reserve(records.size());
  for (NodeRecord& record : records) {
    nodes.push_back(
        std::make_shared<ContentNode>(std::move(record), LinksLocked(false)));
  }
  return nodes;
}

Result<std::vector<NodeTypeWithCount>> Document::GetNodeTypesWithCounts() {
  return WithRepos(
      kRead,
      [&](RepositoryManager& repos) -> Result<std::vector<NodeTypeWithCount>> {
        std::vector<db::ContentNodeType> all =
            MORVIX_TRY(repos.ContentNodeTypes().FindAll());
        std::vector<NodeTypeWithCount> result;
        result.reserve(all.size());
        for (db::ContentNodeType& type : all) {
          // Counted before the name is moved into the result on the next line; the other order
          // would count for a moved-from name. A failed count shows as 0 and the type stays
          // listed, whereas GetDocumentStatistics leaves such a type out.
          Result<int64_t> count = repos.Navigation().CountByTypeName(type.Name);
          result.push_back(NodeTypeWithCount{type.ID, std::move(type.Name),
                                             count.value_or(0)});
        }
        return result;
      });
}

// Reads the type names once into a map, so that no line needs a lookup of its own. Both reads
// share one frame and so see the same state of types and lines.
Result<std::vector<DocumentLine>> Document::GetLines() {
  return WithRepos(
      kRead,
      [&](RepositoryManager& repos) -> Result<std::vector<DocumentLine>> {
        std::vector<db::ContentNodeType> all =
            MORVIX_TRY(repos.ContentNodeTypes().FindAll());
        std::unordered_map<int64_t, std::string> names;
        for (db::ContentNodeType& type : all)
          names[type.ID] = std::move(type.Name);
        std::vector<db::LineRow> rows =
            MORVIX_TRY(repos.NodeBulkReads().GetLines());
        std::vector<DocumentLine> lines;
        lines.reserve(rows.size());
        for (db::LineRow& row : rows) {
          DocumentLine line{.ID = row.ID, .Level = row.Lvl, .TypeID = row.Nt};
          auto it = names.find(row.Nt);
          // A type id without a name, or with an empty one, gets a made-up label: 7 becomes
          // "type_7".
          if (it != names.end() && !it->second.empty()) {
            line.NodeType = it->second;
          } else {
            line.NodeType = fmt::format("type_{}", row.Nt);
          }
          // A line with no content becomes one with empty text.
          line.Content = std::move(row.Content).value_or(std::string());
          lines.push_back(std::move(line));
        }
        return lines;
      });
}

// The callback runs with the lock held shared. As the lock is not re-entrant, it must work through
// the repositories it is given and not call the document's locking public operations.
Status Document::ReadRepositories(
    const std::function<Status(RepositoryManager&)>& read) {
  return WithRepos(kRead, read);
}

// Exclusive because it fills caches that readers share, and in one read frame so that the four
// caches come from the same state of the file. The first failure ends the call with its own
// message, and the caches after it are not loaded.
Status Document::PreloadForLabelling() {
  return WithRepos(kExclusiveRead, [&](RepositoryManager& repos) -> Status {
    MORVIX_TRY_WRAP(repos.NodeLabelling().PreloadCache(),
                    "failed to preload content nodes");
    MORVIX_TRY_WRAP(repos.BoundingBoxes().PreloadCache(),
                    "failed to preload bounding boxes");
    MORVIX_TRY_WRAP(repos.Tags().PreloadCache(), "failed to preload tags");
    MORVIX_TRY_WRAP(repos.Features().PreloadCache(),
                    "failed to preload features");
    return {};
  });
}

void Document::ClearLabellingCache() {
  // Exclusive, so that no reader under this lock is still using the caches as they are emptied.
  auto guard = lock_->Write();
  ClearLabellingCachesLocked();
}

// For callers that already hold the lock exclusively. Clears the same four caches that
// PreloadForLabelling fills, so a cache added there belongs here too.
void Document::ClearLabellingCachesLocked() {
  repos_->NodeLabelling().ClearCache();
  repos_->BoundingBoxes().ClearCache();
  repos_->Tags().ClearCache();
  repos_->Features().ClearCache();
}

}  // namespace morvix::model
