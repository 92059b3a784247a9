// Reading a document's JSON form into a document: metadata, reference,
// review lists and a new content tree, all written inside one transaction.
// The tree (see ImportedTree) is stored in pre-order, each node with its
// final parent and sibling index; the children of each node are numbered 0,
// 1, 2, ... in list order, and only the top node keeps its own "index".
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/json_fields.h"
#include "db/connection.h"
#include "model/document.h"
#include "model/document_json_input.h"
#include "model/document_lock.h"
#include "model/errors.h"
#include "model/metadata.h"
#include "model/metadata_repository.h"
#include "model/node_repositories.h"
#include "model/review_lists.h"
#include "model/taxonomy_json.h"

namespace morvix::model {
namespace {

using nlohmann::json;

// Free-form values read from JSON hold their numbers as doubles.
json WithDoubles(const json& value) {
  // The caller's JSON is const and JsonNumbersToDoubles changes its argument in place, so the
  // conversion runs on a copy.
  json copy = value;
  JsonNumbersToDoubles(copy);
  return copy;
}

const json* Member(const json& object, std::string_view key) {
  return JsonMember(object, key);
}

const std::string* Text(const json& object, std::string_view key) {
  return JsonTextMember(object, key);
}

// A missing member, one that is not a text and "" all give nullptr, so ImportMetadataLocked treats
// the three alike and leaves the current value standing. The pointer refers into `object` and is
// valid only as long as that is.
const std::string* NonEmptyText(const json& object, std::string_view key) {
  const std::string* text = Text(object, key);
  return text != nullptr && !text->empty() ? text : nullptr;
}

std::string TextOrEmpty(const json& object, std::string_view key) {
  const std::string* text = Text(object, key);
  return text != nullptr ? *text : std::string();
}

// A JSON number as an index, truncated toward zero; anything else none.
Result<std::optional<int64_t>> IndexOf(const json* v) {
  if (v == nullptr || !v->is_number()) return std::optional<int64_t>();
  // is_number_integer() is also true for unsigned values, hence the second test. Signed values are
  // returned as they are, without a detour through double.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    return std::optional<int64_t>(v->get<int64_t>());
  }
  // Unsigned values may exceed int64_t, so they share the range check with fractions: 2.9 becomes
  // 2 and -2.9 becomes -2, while 1e30 is refused.
  const double d = v->is_number_unsigned()
                       ? static_cast<double>(v->get<uint64_t>())
                       : std::trunc(v->get<double>());
  // 2^63 is the first double outside the 64-bit range.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
    // The range test is negated so that NaN, for which every comparison is false, ends up here too
    // and never reaches the cast below.
    return Fail(NewValidationError(
        fmt::format("index {} is out of the 64-bit range", v->dump())));
  }
  return std::optional<int64_t>(static_cast<int64_t>(d));
}

// "labels": texts, and the text "name" of objects, repeats kept.
std::vector<std::string> LabelsOf(const json& list) {
  std::vector<std::string> labels;
  for (const json& element : list) {
    // Elements of other kinds, and objects without a text "name", are dropped silently: ["a",
    // {"name": "b"}, 3, "a"] gives a, b, a.
    if (element.is_string()) {
      labels.push_back(element.get<std::string>());
    } else if (element.is_object()) {
      if (const std::string* name = Text(element, "name")) {
        labels.push_back(*name);
      }
    }
  }
  return labels;
}

// "mixins": texts, each once, in the order of their first appearance.
std::vector<std::string> MixinsOf(const json& list) {
  std::vector<std::string> mixins;
  // The views point at the strings inside `list`, which outlives the set. Views of the strings in
  // `mixins` would not do, since that vector moves its strings when it grows.
  std::unordered_set<std::string_view> seen;
  for (const json& element : list) {
    if (!element.is_string()) continue;
    const std::string& text = element.get_ref<const std::string&>();
    if (seen.insert(text).second) mixins.push_back(text);
  }
  return mixins;
}

// Members of another kind are skipped.
DocumentTaxonValidation ValidationOf(const json& object) {
  DocumentTaxonValidation v;
  TakeJsonKeys(
      object, v,
      std::tuple{JsonKey{"taxonomyRef", &DocumentTaxonValidation::TaxonomyRef},
                 JsonKey{"taxonPath", &DocumentTaxonValidation::TaxonPath}});
  const json* rule = Member(object, "validation");
  // Validation is filled only from an object. An empty object still creates it, with nothing taken
  // from JSON.
  if (rule == nullptr || !rule->is_object()) return v;
  TakeJsonKeys(*rule, v.Validation.emplace(), kTaxonValidationKeys);
  return v;
}

// Only the message, the exception type and the node are read.
ContentException ContentExceptionOf(const json& object) {
  ContentException e;
  TakeJsonKeys(
      object, e,
      std::tuple{JsonKey{"message", &ContentException::Message},
                 JsonKey{"exceptionType", &ContentException::ExceptionType},
                 JsonKey{"nodeUuid", &ContentException::NodeUuid}});
  return e;
}

// Wraps a failure met `depth` levels below the top node as the nested
// builders report it.
Error AtDepth(Error error, int depth) {
  // A depth of 2 wraps twice; 0 or less returns the error unchanged.
  for (int i = 0; i < depth; ++i) {
    error = Wrap("failed to create child node", error);
  }
  return error;
}

}  // namespace

// Every call saves the metadata, so a member imported through here costs one write. The "metadata"
// object is therefore handled separately in ImportMetadataLocked.
Status Document::SetImportedMetadataLocked(std::string_view key,
                                           JsonValue value) {
  PreparedMetadataLocked();
  metadata_->Set(key, MetadataValue(std::move(value)));
  return SaveMetadataLocked();
}

// Members that are absent or of the wrong kind are passed over and leave what the document has.
// The first failed write ends the import; members set before it are undone by the restore in
// Populate, not here.
Status Document::ImportMetadataLocked(const JsonValue& object) {
  if (const std::string* uuid = NonEmptyText(object, "uuid")) {
    MORVIX_TRY_WRAP(SetImportedMetadataLocked("uuid", *uuid),
                    "failed to set uuid");
  }
  if (const std::string* version = NonEmptyText(object, "version")) {
    MORVIX_TRY_WRAP(SetImportedMetadataLocked("version", *version),
                    "failed to set version");
  }
  if (const json* user = Member(object, "metadata");
      user != nullptr && user->is_object()) {
    // Stored once for all keys, not once a key: parsed values (finite
    // numbers, valid text) always serialize, so only the write can fail.
    JsonMap& map = UserMetadataMapLocked();
    // One save covers all keys, so a failure can't be tied to a single one; the message names the
    // last key visited. The view stays valid after the loop because it refers to a key held by
    // `user`.
    std::string_view last_key;
    for (const auto& [key, value] : user->items()) {
      // A null removes the key instead of storing a null: {"a": null, "b": 1} drops a and sets b
      // to 1.0.
      if (value.is_null()) {
        map.erase(key);
      } else {
        map.insert_or_assign(key, WithDoubles(value));
      }
      last_key = key;
    }
    if (!user->empty()) {
      MORVIX_TRY_WRAP(SaveMetadataLocked(),
                      fmt::format("failed to set metadata {}", last_key));
    }
  }
  // Only the field in memory is assigned; nothing is written at this step.
  if (const std::string* ref = NonEmptyText(object, "ref")) ref_ = *ref;
  if (const json* list = Member(object, "labels");
      list != nullptr && list->is_array()) {
    std::vector<std::string> labels = LabelsOf(*list);
    // A list that yields no label, such as [] or [3], leaves the current labels in place and does
    // not clear them.
    if (!labels.empty()) {
      MORVIX_TRY_WRAP(SetImportedMetadataLocked("labels", json(labels)),
                      "failed to set labels");
    }
  }
  if (const json* list = Member(object, "mixins");
      list != nullptr && list->is_array()) {
    std::vector<std::string> mixins = MixinsOf(*list);
    if (!mixins.empty()) {
      MORVIX_TRY_WRAP(SetImportedMetadataLocked("mixins", json(mixins)),
                      "failed to set mixins");
    }
  }
  if (const json* source = Member(object, "source");
      source != nullptr && source->is_object()) {
    MORVIX_TRY_WRAP(SetImportedMetadataLocked("source", WithDoubles(*source)),
                    "failed to set source");
  }
  if (const std::string* status = NonEmptyText(object, "statusId")) {
    MORVIX_TRY_WRAP(SetImportedMetadataLocked("statusId", *status),
                    "failed to set statusId");
  }
  return {};
}

// Entries are added behind those the lists already hold, so importing the same JSON twice lists
// them twice. Only memory changes here, which is why there is no status to return.
void Document::ImportReviewListsLocked(const JsonValue& object) {
  if (const json* list = Member(object, "validations");
      list != nullptr && list->is_array()) {
    for (const json& element : *list) {
      if (!element.is_object()) continue;
      MutableReviewListsLocked().validations.push_back(ValidationOf(element));
    }
  }
  if (const json* list = Member(object, "contentExceptions");
      list != nullptr && list->is_array()) {
    for (const json& element : *list) {
      if (!element.is_object()) continue;
      MutableReviewListsLocked().content_exceptions.push_back(
          ContentExceptionOf(element));
    }
  }
}

Status Document::ImportNodeFeaturesLocked(NodeRecord& record,
                                          const JsonValue& features) {
  ContentNode node(record, LinksLocked(true));
  std::vector<ContentNode::NewFeature> added;
  std::vector<json> values;
  // `added` keeps pointers to the elements of `values`, so the vector must not reallocate while it
  // is filled. features.size() is enough, because each feature adds at most one value.
  values.reserve(features.size());
  for (const json& feature : features) {
    if (!feature.is_object()) continue;
    const json* value = Member(feature, "value");
    const json* single = Member(feature, "single");
    // A feature without "value" gets a JSON null, so its pointer always has a target. "single"
    // counts only as the boolean true; 1 or "true" reads as false.
    values.push_back(value != nullptr ? WithDoubles(*value) : json());
    added.push_back({.type = TextOrEmpty(feature, "featureType"),
                     .name = TextOrEmpty(feature, "name"),
                     .value = &values.back(),
                     .single = single != nullptr && single->is_boolean() &&
                               single->get<bool>()});
  }
  MORVIX_TRY_WRAP(node.AddNewFeaturesLocked(added),
                  "failed to add feature during deserialization");
  return {};
}

// Writes the rows in one forward pass and returns the record of the top node. Pre-order makes this
// possible: a parent's row, and so its ID, exists before any child needs it. The tree must have at
// least one node for the returned record to be filled.
Result<NodeRecord> Document::ImportContentTreeLocked(const ImportedTree& tree) {
  NodeWriter& writer = repos_->NodeWrites();
  // Checked before the first row is written. A top index that is missing or not a number gives
  // none, and the top row is then stored without one.
  std::optional<int64_t> top_index =
      MORVIX_TRY_WRAP(IndexOf(&tree.top_index), "failed to read node index");
  const std::vector<ImportedTree::Node>& nodes = tree.nodes();
  NodeRecord top_record;
  // Maps a node's place in the tree to the ID of its stored row.
  std::vector<int64_t> ids(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ImportedTree::Node& node = nodes[i];
    NodeRecord record;
    record.Type = tree.TypeOf(node);
    record.Content = tree.ContentOf(node);
    if (node.parent != ImportedTree::kNone) {
      record.Row.ParentID = ids[node.parent];
    }
    record.Row.Idx = i == 0 ? top_index : std::optional<int64_t>(node.index);
    record.Row.Virtual = 0;
    if (Status stored =
            ContentNode::CreateRowLocked(writer, record, lock_.get());
        !stored) {
      // Creating a row is the parent's step, so the wrapping starts one level higher than the
      // node: depth 1 gets "failed to add child during deserialization" alone, and depth 3 gets
      // "failed to create child node" twice around it.
      Error error = node.depth == 0
                        ? Wrap("failed to save node", stored.error())
                        : AtDepth(Wrap("failed to add child during "
                                       "deserialization",
                                       stored.error()),
                                  static_cast<int>(node.depth) - 1);
      return Fail(std::move(error));
    }
    // Must be set before the loop reaches the children, which read it as their ParentID.
    ids[i] = record.Row.ID;
    if (const JsonValue* features = tree.FeaturesOf(node)) {
      if (Status added = ImportNodeFeaturesLocked(record, *features); !added) {
        // Here the node's own building failed, so the wrapping counts its full depth: none for the
        // top node, one for its direct child.
        return Fail(AtDepth(added.error(), static_cast<int>(node.depth)));
      }
    }
    // Comes after the features are added, because the move leaves `record` unusable.
    if (i == 0) {
      // The held root keeps a text of its own, not the import's buffer.
      record.Content = SharedText(record.Content.view());
      top_record = std::move(record);
    }
  }
  return top_record;
}

// Deletes the held root only if it has a row, is not the node `keep_id`, has no content and has no
// stored children. In other cases it succeeds without touching anything.
Status Document::RemovePlaceholderRootLocked(int64_t keep_id) {
  if (content_node_ == nullptr) return {};
  // The held root's row, as any node's (see content_node_row.cc).
  const std::optional<int64_t> old = content_node_->ReadRowLocked();
  content_node_->ReadTextLocked();
  // value_or(0) treats a missing row and an ID of 0 alike: there is nothing to delete.
  if (old.value_or(0) == 0 || *old == keep_id ||
      !content_node_->record_.Content.empty()) {
    return {};
  }
  // Read as the file holds them: the import writes from what it reads.
  NodeRecords children = MORVIX_TRY(
      repos_->Navigation().GetStoredChildrenOf(content_node_->record_));
  if (!children.empty()) return {};
  return repos_->NodeWrites().Delete(*old);
}

Status Document::PopulateLocked(const JsonValue& object,
                                const ImportedTree* tree) {
  MORVIX_TRY(ImportMetadataLocked(object));
  ImportReviewListsLocked(object);
  if (tree == nullptr || tree->nodes().empty()) return {};
  NodeRecord root = MORVIX_TRY_WRAP(ImportContentTreeLocked(*tree),
                                    "failed to create content node");
  // Must run before content_node_ is replaced, since it judges the old root through that field.
  MORVIX_TRY_WRAP(RemovePlaceholderRootLocked(root.Row.ID),
                  "failed to remove the placeholder root");
  content_node_ =
      std::make_shared<ContentNode>(std::move(root), LinksLocked(true));
  return {};
}

Status Document::PopulateFromMap(const JsonValue& object) {
  std::unique_ptr<ImportedTree> tree;
  // Anything but an object goes on without a tree, and Populate decides: null does nothing, other
  // kinds are an error.
  if (object.is_object()) {
    if (const json* top = Member(object, "content_node");
        top != nullptr && top->is_object()) {
      tree = TreeOfJson(*top);
    }
  }
  return Populate(object, tree.get());
}

Status Document::PopulateFrom(const DocumentJsonInput& input) {
  return Populate(input.object, input.tree.get());
}

Status Document::Populate(const JsonValue& object, const ImportedTree* tree) {
  return WithRepos(kWrite, [&](RepositoryManager&) -> Status {
    // This and the kind check come before BEGIN, so returning here leaves no transaction open and
    // nothing to restore.
    if (object.is_null()) return {};
    if (!object.is_object()) {
      return Fail(NewValidationError(fmt::format(
          "document JSON must be an object, not {}", object.type_name())));
    }
    // IMMEDIATE takes SQLite's write lock at once, so a database busy with another writer fails
    // here, before memory has changed.
    MORVIX_TRY_WRAP(db_->ExecScript("BEGIN IMMEDIATE"),
                    "failed to begin transaction");
    // What the import changes in memory, put back when it fails.
    const DocumentMetadata metadata = *metadata_;
    const bool metadata_loaded = metadata_loaded_;
    const std::optional<std::string> ref = ref_;
    const ContentNodePtr content_node = content_node_;
    // The lists themselves are copied, not just the pointer, so that entries appended by the
    // import can't appear in what restore() puts back.
    const std::shared_ptr<ReviewLists> review_lists =
        review_lists_ != nullptr ? std::make_shared<ReviewLists>(*review_lists_)
                                 : nullptr;
    // The result of ROLLBACK is dropped so that the caller sees the failure that led to it.
    const auto restore = [&] {
      (void)db_->ExecScript("ROLLBACK");
      *metadata_ = metadata;
      metadata_loaded_ = metadata_loaded;
      ref_ = ref;
      content_node_ = content_node;
      review_lists_ = review_lists;
    };
    if (Status populated = PopulateLocked(object, tree); !populated) {
      restore();
      return populated;
    }
    if (Status committed = db_->ExecScript("COMMIT"); !committed) {
      // SQLite can leave the transaction open when COMMIT fails, for instance when busy, so the
      // rollback is needed here as well.
      restore();
      return Fail(Wrap("failed to commit transaction", committed.error()));
    }
    return {};
  });
}

}  // namespace morvix::model
