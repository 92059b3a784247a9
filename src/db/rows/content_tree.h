// The rows of the content tree: nodes, their content parts and node types,
// and the shapes the tree reads give.
#ifndef MORVIX_DB_ROWS_CONTENT_TREE_H_
#define MORVIX_DB_ROWS_CONTENT_TREE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/row.h"

namespace morvix::db {

struct ContentNode {
  static constexpr std::string_view kTable = "mrvx_content_nodes";
  int64_t ID = 0;
  std::optional<int64_t> ParentID;
  int64_t ContentNodeTypeID = 0;
  std::optional<int64_t> Idx;
  std::optional<double> ConfidenceScore;
  std::optional<int64_t> Virtual;
  static constexpr auto Columns() {
    return std::tuple(
        Col("id", &ContentNode::ID), Col("parent_id", &ContentNode::ParentID),
        Col("content_node_type_id", &ContentNode::ContentNodeTypeID),
        Col("idx", &ContentNode::Idx),
        Col("confidence_score", &ContentNode::ConfidenceScore),
        Col("virtual", &ContentNode::Virtual));
  }
};

// The tree's own order of siblings, as the children statements give it:
// no index first, then index ascending, then id ascending. True when the
// node of `a_idx` and `a_id` comes before that of `b_idx` and `b_id`.
constexpr bool SiblingLess(const std::optional<int64_t>& a_idx, int64_t a_id,
                           const std::optional<int64_t>& b_idx, int64_t b_id) {
  if (a_idx != b_idx) {
    if (!a_idx.has_value()) return true;
    if (!b_idx.has_value()) return false;
    return *a_idx < *b_idx;
  }
  return a_id < b_id;
}

// A node (table alias n) with its type's name (alias t); the shape of every
// node read.
struct ContentNodeRow {
  ContentNode Node;
  std::string TypeName;
  static constexpr auto Columns() {
    return std::tuple(
        Col(&ContentNodeRow::Node).Of("n"),
        Col("node_type_name", &ContentNodeRow::TypeName).Expr("t.name"));
  }
};

// A child's id with its index.
struct ChildIndex {
  int64_t ID = 0;
  int64_t Idx = 0;
  static constexpr auto Columns() {
    return std::tuple(Col("id", &ChildIndex::ID), Col("idx", &ChildIndex::Idx));
  }
};

struct ContentNodePart {
  static constexpr std::string_view kTable = "mrvx_content_node_parts";
  int64_t ID = 0;
  int64_t ContentNodeID = 0;
  int64_t Pos = 0;
  std::optional<std::string> Content;
  std::optional<int64_t> ContentIdx;
  static constexpr auto Columns() {
    return std::tuple(Col("id", &ContentNodePart::ID),
                      Col("content_node_id", &ContentNodePart::ContentNodeID),
                      Col("pos", &ContentNodePart::Pos),
                      Col("content", &ContentNodePart::Content),
                      Col("content_idx", &ContentNodePart::ContentIdx));
  }
};

// A node with its type's name, whether it has children of its own, and the
// text of one of its parts (alias p; NULL for a node without parts, or a
// part without text): the reads that bring nodes with their texts give one
// such row per part, the rows of one node next to each other, in no
// particular order of parts. The text is a view of the statement's row: the
// sink copies what it keeps before the next row.
struct NodeWithPartRow {
  ContentNodeRow Node;
  int64_t HasChildren = 0;
  std::optional<std::string_view> PartContent;
  static constexpr auto Columns() {
    return std::tuple(Col(&NodeWithPartRow::Node),
                      Col("has_children", &NodeWithPartRow::HasChildren)
                          .Expr("EXISTS (SELECT 1 FROM mrvx_content_nodes c "
                                "WHERE c.parent_id = n.id)"),
                      Col("content", &NodeWithPartRow::PartContent).Of("p"));
  }
};

// A node (alias n) with one of its parts (alias p; the part's columns all
// NULL for a node without parts), as the whole-tree read gives them; the
// text is a view of the statement's row, as in NodeWithPartRow.
struct NodePartRow {
  ContentNode Node;
  std::optional<int64_t> PartID;
  std::optional<int64_t> PartPos;
  std::optional<std::string_view> PartContent;
  static constexpr auto Columns() {
    return std::tuple(Col(&NodePartRow::Node).Of("n"),
                      Col("id", &NodePartRow::PartID).Of("p"),
                      Col("pos", &NodePartRow::PartPos).Of("p"),
                      Col("content", &NodePartRow::PartContent).Of("p"));
  }
};

struct ContentNodeType {
  static constexpr std::string_view kTable = "mrvx_content_node_types";
  int64_t ID = 0;
  std::string Name;
  static constexpr auto Columns() {
    return std::tuple(Col("id", &ContentNodeType::ID),
                      Col("name", &ContentNodeType::Name));
  }
};

struct AllContentForNodeRow {
  int64_t RootID = 0;
  std::string AllContent;
  static constexpr auto Columns() {
    return std::tuple(Col("root_id", &AllContentForNodeRow::RootID),
                      Col("all_content", &AllContentForNodeRow::AllContent));
  }
};

struct AncestorChainRow {
  int64_t RootID = 0;
  int64_t AncestorID = 0;
  std::optional<int64_t> ParentID;
  std::optional<int64_t> Idx;
  int64_t Level = 0;
  std::string TypeName;
  static constexpr auto Columns() {
    return std::tuple(Col("root_id", &AncestorChainRow::RootID),
                      Col("ancestor_id", &AncestorChainRow::AncestorID),
                      Col("parent_id", &AncestorChainRow::ParentID),
                      Col("idx", &AncestorChainRow::Idx),
                      Col("level", &AncestorChainRow::Level),
                      Col("type_name", &AncestorChainRow::TypeName));
  }
};

struct LineRow {
  int64_t ID = 0;
  int64_t Lvl = 0;
  int64_t Nt = 0;
  std::optional<std::string> Content;
  static constexpr auto Columns() {
    return std::tuple(Col("id", &LineRow::ID), Col("lvl", &LineRow::Lvl),
                      Col("nt", &LineRow::Nt),
                      Col("content", &LineRow::Content));
  }
};

// A tag (alias t) with one node it marks (alias n) and that node's type
// (alias cnt).
struct TaggedNodeWithTagsRow {
  int64_t NodeID = 0;
  std::optional<int64_t> ParentID;
  std::optional<int64_t> NodeIdx;
  std::optional<int64_t> NodeVirtual;
  std::string TypeName;
  int64_t TagID = 0;
  std::string TagName;
  std::optional<std::string> TagUuid;
  std::optional<std::string> TagValue;
  std::optional<std::string> GroupUuid;
  std::optional<std::string> ParentGroupUuid;
  Bytes TagData;
  std::optional<double> Confidence;
  std::optional<int64_t> CellIndex;
  std::optional<int64_t> StartPos;
  std::optional<int64_t> EndPos;
  std::optional<std::string> OwnerUri;
  static constexpr auto Columns() {
    using R = TaggedNodeWithTagsRow;
    return std::tuple(
        Col("node_id", &R::NodeID).Expr("n.id"),
        Col("parent_id", &R::ParentID).Of("n"),
        Col("node_idx", &R::NodeIdx).Expr("n.idx"),
        Col("node_virtual", &R::NodeVirtual).Expr("n.virtual"),
        Col("type_name", &R::TypeName).Expr("cnt.name"),
        Col("tag_id", &R::TagID).Expr("t.id"),
        Col("tag_name", &R::TagName).Expr("t.name"),
        Col("tag_uuid", &R::TagUuid).Expr("t.uuid"),
        Col("tag_value", &R::TagValue), Col("group_uuid", &R::GroupUuid),
        Col("parent_group_uuid", &R::ParentGroupUuid),
        Col("tag_data", &R::TagData).Expr("t.data"),
        Col("confidence", &R::Confidence), Col("cell_index", &R::CellIndex),
        Col("start_pos", &R::StartPos), Col("end_pos", &R::EndPos),
        Col("owner_uri", &R::OwnerUri));
  }
};

}  // namespace morvix::db

#endif  // MORVIX_DB_ROWS_CONTENT_TREE_H_
