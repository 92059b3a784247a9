// The errors of the document model: a code, a message and an optional cause.
// Predefined errors are single shared values that callers recognise by
// identity (`Is(err, ErrDocumentClosed)`); errors derived from them copy their
// code and message but have an identity of their own.
#ifndef MORVIX_MODEL_ERRORS_H_
#define MORVIX_MODEL_ERRORS_H_

#include <optional>
#include <string>

#include "common/error.h"

namespace morvix::model {

inline const Error ErrDocumentNotFound{"document not found", 2};
inline const Error ErrInvalidDocumentStructure{"invalid document structure", 4};
inline const Error ErrDocumentClosed{"document is closed", 4};
inline const Error ErrRepositoryNotInitialized{"repository not initialized",
                                               100};
inline const Error ErrRepositoryOperationFailed{"repository operation failed",
                                                3};
inline const Error ErrDatabaseConnection{"database connection error", 3};

// A content tree whose parent links loop back on themselves (only a damaged
// or crafted file has one).
inline const Error ErrContentTreeCycle{"content tree has a cycle", 4};
// Refusal to move a node under itself or under one of its own descendants.
inline const Error ErrMoveUnderOwnSubtree{
    "cannot move a node under itself or its own descendant", 4};

// A new domain error with an identity of its own. Its text is `message`, or
// "message: <cause text>" when a cause is given; the cause stays in the chain.
Error NewDomainError(int code, std::string message,
                     const std::optional<Error>& cause = std::nullopt);

// A domain error with the code and message of `predefined` and the given
// cause. It does not test identical to `predefined`.
Error DeriveDomainError(const Error& predefined, const Error& cause);

// Code 4, the given message, no cause: refused arguments and states.
Error NewValidationError(std::string message);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_ERRORS_H_
