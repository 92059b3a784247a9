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

// A refused argument or state: the message alone, with an identity of its own.
inline Error NewValidationError(std::string message) {
  return Error(std::move(message));
}

}  // namespace morvix::model

#endif  // MORVIX_MODEL_ERRORS_H_
