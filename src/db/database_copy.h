// Whole-database copies: a document file into an in-memory database, and a
// database into a new file (VACUUM INTO, or table by table through an
// attached database). Every table and index moves inside SQLite, within one
// transaction with foreign-key checks off: a copy holds the rows as the
// source does, whatever they point at and whatever the catalogue order of
// the tables. Stored definitions are run one statement at a time and only
// when they are plain CREATE TABLE / CREATE INDEX statements.
#ifndef MORVIX_DB_DATABASE_COPY_H_
#define MORVIX_DB_DATABASE_COPY_H_

#include <string>

#include "common/error.h"

namespace morvix::db {

class Connection;

// Copies every table and index of the database file at `path` into `mem`
// (a new, empty in-memory database).
Status CopyFileIntoMemory(Connection& mem, const std::string& path);

// The same for the database of `source` as that connection sees it, the
// changes of a transaction it holds open included.
Status CopyDatabaseIntoMemory(Connection& mem, Connection& source);

// Writes the database of `conn` into `fresh_path`, an existing empty private
// file, and syncs it: VACUUM INTO, falling back to CopyDatabaseByAttach, which
// also serves a database holding triggers or views (they are not copied).
Status WriteDatabaseCopy(Connection& conn, const std::string& fresh_path);

// Copies the database of `conn` into `fresh_path`, an existing empty file,
// through an attached database, and syncs it.
Status CopyDatabaseByAttach(Connection& conn, const std::string& fresh_path);

}  // namespace morvix::db

#endif  // MORVIX_DB_DATABASE_COPY_H_
