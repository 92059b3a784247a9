#include "db/sqlite_error.h"

#include <sqlite3.h>

#include <utility>

#include "db/errors.h"

namespace morvix::db {
namespace {

// Whether a failure with this result code is the database's own (see
// ErrStorageFailure) rather than the statement's.
bool IsStorageFailureCode(int code) {
  switch (code & 0xff) {
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_NOLFS:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PROTOCOL:
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_INTERRUPT:
    case SQLITE_ABORT:
      return true;
    default:
      return false;
  }
}

}  // namespace

Error CodeError(int code, std::string message) {
  if ((code & 0xff) == SQLITE_BUSY) {
    return Error::WithText(std::move(message), ErrBusy);
  }
  if (IsStorageFailureCode(code)) {
    return ErrStorageFailure.WithMessage(std::move(message));
  }
  return Error(std::move(message));
}

}  // namespace morvix::db
