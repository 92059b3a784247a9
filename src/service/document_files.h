// What the document service's opening and saving share: the name of the
// in-memory database and the error that file steps' failures derive from.
#ifndef MORVIX_SERVICE_DOCUMENT_FILES_H_
#define MORVIX_SERVICE_DOCUMENT_FILES_H_

#include <string_view>

#include "common/error.h"
#include "model/errors.h"

namespace morvix::service {

// The name only the library itself gives a database kept in memory.
inline constexpr std::string_view kMemoryDatabase = ":memory:";

// A failure of a file or database step, as the document model reports it.
inline Error ConnectionError(const Error& cause) {
  return model::ErrDatabaseConnection.DeriveNewIdentity(cause);
}

}  // namespace morvix::service

#endif  // MORVIX_SERVICE_DOCUMENT_FILES_H_
