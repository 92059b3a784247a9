// The errors of the document model. Predefined errors are single shared
// values that callers recognise by identity (`Is(err, ErrDocumentClosed)`);
// the C interface derives the host's error code from that identity.
#ifndef MORVIX_MODEL_ERRORS_H_
#define MORVIX_MODEL_ERRORS_H_

#include <cstdint>
#include <string>

#include "common/error.h"

namespace morvix::model {

inline const Error ErrDocumentNotFound{"document not found"};
inline const Error ErrInvalidDocumentStructure{"invalid document structure"};
inline const Error ErrDocumentClosed{"document is closed"};
inline const Error ErrRepositoryNotInitialized{"repository not initialized"};
inline const Error ErrRepositoryOperationFailed{"repository operation failed"};
inline const Error ErrDatabaseConnection{"database connection error"};

// A content tree whose parent links loop back on themselves (only a damaged
// or crafted file has one).
inline const Error ErrContentTreeCycle{"content tree has a cycle"};
// ErrContentTreeCycle met at node `id`: "node <id> is its own ancestor".
inline Error ContentTreeCycleAt(int64_t id) {
  return ErrContentTreeCycle.DeriveKeepingIdentity(
      Errorf("node {} is its own ancestor", id));
}
// Refusal to move a node under itself or under one of its own descendants.
inline const Error ErrMoveUnderOwnSubtree{
    "cannot move a node under itself or its own descendant"};
// ErrMoveUnderOwnSubtree for node `id` placed under node `parent_id`: "node
// <id> under node <parent_id>".
inline Error MoveUnderOwnSubtree(int64_t id, int64_t parent_id) {
  return ErrMoveUnderOwnSubtree.DeriveKeepingIdentity(
      Errorf("node {} under node {}", id, parent_id));
}
// Refusal to place a node under a parent that has no stored row: one
// deleted, or one never stored whose own parent is gone.
inline const Error ErrParentNotStored{"parent node is not stored"};
// A node whose row is gone after a rollback of the host's transaction
// (model/content_node.h), found under the lock the operation works under:
// the C interface answers for it as for an unknown handle.
inline const Error ErrNodeGone{"node no longer exists"};
// ErrParentNotStored for parent `id`: "node <id>".
inline Error ParentNotStored(int64_t id) {
  return ErrParentNotStored.DeriveKeepingIdentity(Errorf("node {}", id));
}

// A refused argument or state: the message alone, with an identity of its own.
inline Error NewValidationError(std::string message) {
  return Error(std::move(message));
}

}  // namespace morvix::model

#endif  // MORVIX_MODEL_ERRORS_H_
