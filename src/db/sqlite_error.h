// The error of a failed SQLite call from its result code. Internal to db/.
#ifndef MORVIX_DB_SQLITE_ERROR_H_
#define MORVIX_DB_SQLITE_ERROR_H_

#include <string>

#include "common/error.h"

namespace morvix::db {

// SQLite's text as an error, marked as ErrStorageFailure where the code says
// the failure is the database's own rather than the statement's.
Error CodeError(int code, std::string message);

}  // namespace morvix::db

#endif  // MORVIX_DB_SQLITE_ERROR_H_
