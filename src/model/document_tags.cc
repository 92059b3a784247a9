// The tag and feature operations of Document: tags across the document, tag
// instances, and the stored features and feature types.
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/uuid.h"
#include "model/document.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/feature_repository.h"
#include "model/node_repositories.h"
#include "model/tag_instance.h"
#include "model/tag_repository.h"

namespace morvix::model {
namespace {

// Adds the cause under ErrRepositoryOperationFailed while keeping that error's identity, so
// callers can still recognise it with Is.
Error RepositoryFailure(Error cause) {
  return ErrRepositoryOperationFailed.DeriveKeepingIdentity(cause);
}

}  // namespace

// Takes the read's Result directly, so callers can pass a repository call straight in: a failed
// read comes back with its own error, and a good one gives one node per record in the same order.
// Call it only with the document's lock held, as the WithRepos callers do.
Result<ContentNodeList> Document::AttachedNodesLocked(
    Result<NodeRecords> records) {
  if (!records.has_value()) return Fail(records.error());
  ContentNodeList nodes;
  nodes.reserve(records->size());
  for (NodeRecord& record : *records) {
    nodes.push_back(
        std::make_shared<ContentNode>(std::move(record), LinksLocked(true)));
  }
  return nodes;
}

std::vector<std::string> Document::GetAllTags() {
  auto guard = ReadLockOneStatement();
  std::vector<std::string> names;
  // The return type has no room for an error, so a closed document and a failed read both give an
  // empty list.
  if (IsClosed()) return names;
  Result<TagList> tags = repos_->Tags().FindAll();
  if (!tags.has_value()) return names;
  // The views point into the names held by `tags`, which stays unchanged until the return. Views
  // into `names` would dangle, since its strings move when it grows.
  std::unordered_set<std::string_view> seen;
  for (const Tag& tag : *tags) {
    // Keeps the first appearance of each name and drops empty ones: "a", "", "b", "a" gives "a",
    // "b".
    if (!tag.Name.empty() && seen.insert(tag.Name).second) {
      names.push_back(tag.Name);
    }
  }
  return names;
}

Result<TagList> Document::GetTagsByName(std::string_view name) {
  return WithRepos(kReadOneStatement,
                   [&](RepositoryManager& repos) -> Result<TagList> {
                     // A failed lookup returns its error here, so a successful result holds
                     // exactly one tag.
                     Tag tag = MORVIX_TRY(repos.Tags().GetByName(name));
                     return TagList{std::move(tag)};
                   });
}

Result<TagList> Document::GetTagsByPrefix(std::string_view prefix) {
  return WithRepos(kReadOneStatement,
                   [&](RepositoryManager& repos) -> Result<TagList> {
                     std::vector<db::TagWithNodeRow> rows =
                         MORVIX_TRY(repos.Tags().FindByPrefix(prefix));
                     TagList tags;
                     tags.reserve(rows.size());
                     // Only the tag half of each row is kept. Nothing is deduplicated, so a tag
                     // that comes in two rows is listed twice.
                     for (db::TagWithNodeRow& row : rows)
                       tags.push_back(std::move(row.Tag));
                     return tags;
                   });
}

Result<ContentNodeList> Document::GetAllTaggedNodes() {
  return WithRepos(kRead, [&](RepositoryManager& repos) {
    return AttachedNodesLocked(repos.NodeBulkReads().GetAllTaggedNodes());
  });
}

Result<ContentNodeList> Document::GetAllTaggedNodesWith(
    const std::function<void(RepositoryManager&, const NodeRecords&)>& read) {
  return WithRepos(kRead, [&](RepositoryManager& repos) {
    Result<NodeRecords> records =
        repos.NodeBulkReads().GetAllStoredTaggedNodes();
    // Must run before the records are moved into nodes on the next line. The callback is skipped
    // when the read failed, and must not keep references to the records after it returns.
    if (records.has_value()) read(repos, *records);
    return AttachedNodesLocked(std::move(records));
  });
}

Result<ContentNodeList> Document::GetTaggedNodeByTagUuid(
    std::string_view uuid) {
  return WithRepos(kRead, [&](RepositoryManager& repos) {
    return AttachedNodesLocked(
        repos.NodeBulkReads().GetTaggedNodeByTagUuid(uuid));
  });
}

// Groups the tag rows of one name by uuid: rows sharing a uuid form one instance that collects the
// nodes of them all. Instances stand in the order their uuid first appears. A failed tag or link
// read fails the whole call.
Result<std::vector<TagInstance>> Document::GetTagInstances(
    std::string_view name) {
  return WithRepos(
      kRead, [&](RepositoryManager& repos) -> Result<std::vector<TagInstance>> {
        TagRepository& repo = repos.Tags();
        Result<TagList> rows = repo.FindAllWithName(name);
        if (!rows.has_value()) {
          return Fail(RepositoryFailure(
              Wrap(fmt::format("failed to find tags with name {}", name),
                   rows.error())));
        }
        std::vector<TagInstance> instances;
        std::unordered_map<std::string, size_t> by_uuid;
        for (Tag& tag : *rows) {
          // The uuid is the grouping key and is dereferenced below, so a row without one cannot be
          // placed.
          if (TextOf(tag.Uuid).empty()) continue;
          Result<std::vector<int64_t>> ids = repo.GetNodeIDsByTagID(tag.ID);
          if (!ids.has_value()) {
            return Fail(RepositoryFailure(
                Wrap(fmt::format("failed to get nodes for tag {}", tag.ID),
                     ids.error())));
          }
          // Stores the index the new instance will get, which stays valid when the vector grows.
          // For uuids A, B, A the slots are 0, 1 and 0 again, so the third row adds its nodes to
          // the first instance, whose tag stays that of the first row.
          auto [slot, added] = by_uuid.try_emplace(*tag.Uuid, instances.size());
          if (added) {
            instances.push_back(TagInstance{.Tag = std::move(tag),
                                            .TagName = std::string(name)});
          }
          // Taken only after the push_back above, which may reallocate the vector and invalidate
          // earlier references.
          TagInstance& instance = instances[slot->second];
          for (int64_t id : *ids) {
            // A node that cannot be read is left out of the instance.
            Result<NodeRecord> node = repos.Navigation().GetByID(id);
            if (!node.has_value()) continue;
            instance.Nodes.push_back(std::make_shared<ContentNode>(
                std::move(*node), LinksLocked(true)));
          }
        }
        return instances;
      });
}

Result<std::optional<TagInstance>> Document::GetTagInstance(
    std::string_view name) {
  std::vector<TagInstance> instances = MORVIX_TRY(GetTagInstances(name));
  // No match is a success with an empty optional, not an error; with several instances only the
  // first is returned.
  if (instances.empty()) return std::optional<TagInstance>();
  return std::optional<TagInstance>(std::move(instances.front()));
}

// Works in two passes under the write lock: every node is checked first, then the tag is created
// and linked to each node. Each call makes a new uuid, the key by which GetTagInstances tells
// instances of the same name apart.
Status Document::AddTagInstance(std::string_view name,
                                const ContentNodeList& nodes) {
  return WithRepos(kWrite, [&](RepositoryManager& repos) -> Status {
    if (nodes.empty()) {
      return Fail(
          NewValidationError("Cannot add tag instance with empty node list"));
    }
    for (const ContentNodePtr& node : nodes) {
      if (node == nullptr) {
        return Fail(NewValidationError("Cannot add tag to node without ID"));
      }
      // A node without a lock is accepted; one holding a different lock belongs to another
      // document.
      if (node->lock_ != nullptr && node->lock_ != lock_.get()) {
        return Fail(ErrForeignNode);
      }
      // A node that no longer exists is refused before the tag is stored.
      MORVIX_TRY(node->WriteRowLocked());
    }
    TagRepository& repo = repos.Tags();
    Tag tag;
    tag.Name = std::string(name);
    tag.Uuid = MORVIX_TRY(NewUuidV4());
    if (Status created = repo.Create(tag); !created.has_value()) {
      return Fail(
          RepositoryFailure(Wrap("failed to create tag", created.error())));
    }
    for (const ContentNodePtr& node : nodes) {
      const int64_t id = MORVIX_TRY(node->WriteRowLocked());
      if (id == 0) {
        return Fail(NewValidationError("Cannot add tag to node without ID"));
      }
      // Relies on Create having set tag.ID.
      if (Status linked = repo.AddToNode(tag.ID, id); !linked.has_value()) {
        return Fail(RepositoryFailure(Wrap(
            fmt::format("failed to add tag to node {}", id), linked.error())));
      }
    }
    return {};
  });
}

Result<std::vector<Feature>> Document::GetAllFeatures() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Features().FindAll();
  });
}

// Like GetAllFeatures, hands the repository's result back as it is, without wrapping errors in
// RepositoryFailure.
Result<std::vector<FeatureTypeWithCount>>
Document::GetFeatureTypesWithCounts() {
  return WithRepos(kReadOneStatement, [&](RepositoryManager& repos) {
    return repos.Features().GetAllTypesWithCounts();
  });
}

}  // namespace morvix::model
