// The sentinel errors of the database layer, for the layers above that test
// for them without needing the connection itself.
#ifndef MORVIX_DB_ERRORS_H_
#define MORVIX_DB_ERRORS_H_

#include "common/error.h"

namespace morvix::db {

// A one-row read that found no row: the common ErrNotFound in the database's
// words, so the layers above test for ErrNotFound without naming this one.
inline const Error ErrNoRows =
    ErrNotFound.WithMessage("sql: no rows in result set");
// Any call on a connection after it was closed.
inline const Error ErrDatabaseClosed{"sql: database is closed"};
// A statement that failed for want of what the database needs to run it
// (a file it can read and write with room to grow, its locks, time) or
// because the file is damaged, not for what the statement asked. The
// message stays SQLite's. Running out of memory comes as the shared
// ErrOutOfMemory instead; test for both with IsStorageFailure.
inline const Error ErrStorageFailure{"sql: storage failure"};

// A storage failure for want of the file: another connection held it
// longer than the busy timeout. The message stays SQLite's.
inline const Error ErrBusy =
    Error::WithText("sql: database is busy", ErrStorageFailure);

// Whether a failed call is the database's own failure: ErrStorageFailure or
// ErrOutOfMemory.
inline bool IsStorageFailure(const Error& error) {
  return Is(error, ErrStorageFailure) || Is(error, ErrOutOfMemory);
}

}  // namespace morvix::db

#endif  // MORVIX_DB_ERRORS_H_
