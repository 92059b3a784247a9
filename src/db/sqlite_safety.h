// The safety settings every SQLite handle of the library gets, whatever it
// is opened for: defensive mode, an untrusted schema, extensions never
// loadable, and the triggers and views of the file switched off (the
// document layout has none; a planted one must neither run nor spin).
// Internal to db/.
#ifndef MORVIX_DB_SQLITE_SAFETY_H_
#define MORVIX_DB_SQLITE_SAFETY_H_

#include "common/error.h"

struct sqlite3;

namespace morvix::db {

// Applies the settings and checks that SQLite took every one of them.
Status ApplySafetySettings(sqlite3* db);

}  // namespace morvix::db

#endif  // MORVIX_DB_SQLITE_SAFETY_H_
