// The keyset reads of ContentTreeQueries that step from a node to its
// nearest siblings without reading the others.
#include "db/queries/content_tree.h"

#include "db/sql.h"

namespace morvix::db {
namespace {

// Sibling order is the index ascending (no index first, as SQLite orders
// NULL), then the id; every read below walks the (parent_id, idx) index from
// the given node outwards, nearest sibling first.
template <SqlText Where>
inline constexpr Statement kSiblings =
    Select<NodeWithPartRow, MORVIX_NODE_WITH_PART_JOINS,
           "WHERE n.parent_id = ?1 AND ", Where>;

constexpr Statement kIndexedSiblingsAfter =
    kSiblings<"(n.idx, n.id) > (?2, ?3)\nORDER BY n.idx, n.id">;
constexpr Statement kIndexedSiblingsBefore =
    kSiblings<"(n.idx, n.id) < (?2, ?3)\nORDER BY n.idx DESC, n.id DESC">;
constexpr Statement kIndexedSiblings =
    kSiblings<"n.idx IS NOT NULL\nORDER BY n.idx, n.id">;
constexpr Statement kUnindexedSiblingsAfter =
    kSiblings<"n.idx IS NULL AND n.id > ?2\nORDER BY n.id">;
constexpr Statement kUnindexedSiblingsBefore =
    kSiblings<"n.idx IS NULL AND n.id < ?2\nORDER BY n.id DESC">;
constexpr Statement kUnindexedSiblingsLastFirst =
    kSiblings<"n.idx IS NULL\nORDER BY n.id DESC">;

// Runs one read of the children of `parent` (every statement binds it
// first), handing rows to `sink` until it answers true; `stopped` tells the
// caller whether it did.
template <typename... Args>
Status SiblingRead(Connection& conn, const Statement& st,
                   const NodeWithPartUntil& sink, bool& stopped,
                   int64_t parent, const Args&... args) {
  NodeWithPartRow row;
  return conn.QueryUntil(
      st,
      [&](RowReader& r) -> Result<bool> {
        MORVIX_TRY(Scan(r, row, parent));
        stopped = MORVIX_TRY(sink(row));
        return stopped;
      },
      parent, args...);
}

}  // namespace

std::span<const NamedStatement> ContentTreeQueries::SiblingStatements() {
  static constexpr NamedStatement kSiblingStatements[] = {
      {"IndexedSiblingsAfter", &kIndexedSiblingsAfter},
      {"IndexedSiblingsBefore", &kIndexedSiblingsBefore},
      {"IndexedSiblings", &kIndexedSiblings},
      {"UnindexedSiblingsAfter", &kUnindexedSiblingsAfter},
      {"UnindexedSiblingsBefore", &kUnindexedSiblingsBefore},
      {"UnindexedSiblingsLastFirst", &kUnindexedSiblingsLastFirst},
  };
  return kSiblingStatements;
}

Status ContentTreeQueries::ListSiblingsAfter(const ContentNode& node,
                                             const NodeWithPartUntil& sink) {
  if (!node.ParentID.has_value()) return {};
  const int64_t parent = *node.ParentID;
  bool stopped = false;
  if (node.Idx.has_value()) {
    return SiblingRead(*conn_, kIndexedSiblingsAfter, sink, stopped, parent,
                       *node.Idx, node.ID);
  }
  auto lock = conn_->Lock();  // both reads see one state
  MORVIX_TRY(SiblingRead(*conn_, kUnindexedSiblingsAfter, sink, stopped,
                         parent, node.ID));
  if (stopped) return {};
  return SiblingRead(*conn_, kIndexedSiblings, sink, stopped, parent);
}

Status ContentTreeQueries::ListSiblingsBefore(const ContentNode& node,
                                              const NodeWithPartUntil& sink) {
  if (!node.ParentID.has_value()) return {};
  const int64_t parent = *node.ParentID;
  bool stopped = false;
  if (!node.Idx.has_value()) {
    return SiblingRead(*conn_, kUnindexedSiblingsBefore, sink, stopped,
                       parent, node.ID);
  }
  auto lock = conn_->Lock();
  MORVIX_TRY(SiblingRead(*conn_, kIndexedSiblingsBefore, sink, stopped,
                         parent, *node.Idx, node.ID));
  if (stopped) return {};
  return SiblingRead(*conn_, kUnindexedSiblingsLastFirst, sink, stopped,
                     parent);
}

}  // namespace morvix::db
