// Plain records that travel with content nodes between the model and the
// storage layer: a node as stored, content parts, node types with counts and
// outline lines.
#ifndef MORVIX_MODEL_NODE_RECORDS_H_
#define MORVIX_MODEL_NODE_RECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/shared_text.h"
#include "db/rows/content_tree.h"

namespace morvix::model {

// A node as stored: its row, its type's name and its text (its text parts
// joined in position order). A new column of the node table shows up here
// through the row without any change.
struct NodeRecord {
  db::ContentNode Row;
  std::string Type;
  SharedText Content;
  // Set by the reads that saw the node without children: the content
  // version of the database then (see db::Connection::ContentVersion), 0
  // where none was known (versions begin at 1). While the database is still
  // at that version the node has none, and asking for its children needs no
  // statement. A plain word, not an optional: node objects hold a record
  // each, and a selection makes many.
  uint64_t ChildlessAt = 0;
};
using NodeRecords = std::vector<NodeRecord>;

// Fields of a stored node, as a set of bits: what one write changes (see
// NodeWriter::UpdateFields).
enum NodeField : uint32_t {
  kNodeContent = 1u << 0,  // the text, stored as one text part
  kNodeType = 1u << 1,
  kNodeParent = 1u << 2,
  kNodeIndex = 1u << 3,
  kNodeConfidence = 1u << 4,
  kNodeVirtual = 1u << 5,
};
using NodeFieldSet = uint32_t;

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

// A node type with the number of nodes of that type.
struct NodeTypeWithCount {
  int64_t ID = 0;
  std::string Name;
  int64_t Count = 0;
};

// Mode handed through the sibling walk; the repositories ignore it.
using TraverseOption = int64_t;

// One line of the document outline.
struct DocumentLine {
  int64_t ID = 0;
  int64_t Level = 0;
  int64_t TypeID = 0;
  std::string NodeType;
  std::string Content;
};

}  // namespace morvix::model

#endif  // MORVIX_MODEL_NODE_RECORDS_H_
