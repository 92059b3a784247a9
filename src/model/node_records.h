// Plain records that travel with content nodes between the model and the
// storage layer: node types, content parts, outline lines and the rows of the
// bulk reads.
#ifndef MORVIX_MODEL_NODE_RECORDS_H_
#define MORVIX_MODEL_NODE_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvix::model {

// A row of the node-type table.
struct ContentNodeType {
  uint64_t ID = 0;
  std::string Name;
};

// A node type with the number of nodes of that type.
struct NodeTypeWithCount {
  uint64_t ID = 0;
  std::string Name;
  int64_t Count = 0;
};

// One piece of a node's content: a text part, or (when `ContentIdx` is
// present) a reference to the child with that index, without text.
struct ContentPart {
  int64_t Position = 0;
  std::string Content;
  std::optional<int64_t> ContentIdx;
};

// One content part of the whole document, with its node.
struct ContentPartWithNodeID {
  int64_t ContentNodeID = 0;
  int64_t Position = 0;
  std::string Content;
};

// Mode handed through the sibling walk; the repositories ignore it.
using TraverseOption = int64_t;

// The repository's row behind an outline line.
struct LineRow {
  int64_t ID = 0;
  int64_t Lvl = 0;
  int64_t Nt = 0;
  std::optional<std::string> Content;
};

// One line of the document outline.
struct DocumentLine {
  int64_t ID = 0;
  int64_t Level = 0;
  int64_t TypeID = 0;
  std::string NodeType;
  std::string Content;
};

// One node-tag link with the node's and the tag's fields.
struct TaggedNodeWithTagsRow {
  int64_t NodeID = 0;
  std::optional<int64_t> ParentID;
  std::optional<int64_t> NodeIdx;
  bool Virtual = false;
  std::string TypeName;
  int64_t TagID = 0;
  std::string TagName;
  std::optional<std::string> TagUUID;
  std::optional<std::string> TagValue;
  std::optional<std::string> GroupUUID;
  std::optional<std::string> ParentGroupUUID;
  std::vector<uint8_t> TagData;
  std::optional<double> Confidence;
  std::optional<int64_t> CellIndex;
  std::optional<int64_t> StartPos;
  std::optional<int64_t> EndPos;
  std::optional<std::string> OwnerUri;
};

// One step of the way from a tagged node up to its root.
struct AncestorChainRow {
  int64_t RootID = 0;
  int64_t AncestorID = 0;
  std::optional<int64_t> ParentID;
  std::optional<int64_t> Idx;
  int64_t Level = 0;
  std::string TypeName;
};

// The text of a tagged node's subtree.
struct AllContentForNodeRow {
  int64_t RootID = 0;
  std::string AllContent;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NODE_RECORDS_H_
