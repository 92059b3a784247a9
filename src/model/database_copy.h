// Whole-database copies behind loading a document into memory and saving it:
// every table and index moves inside SQLite, within one transaction whose
// foreign-key checks wait for its end, so the catalogue order of the tables
// cannot break the copy. Stored definitions are run one statement at a time
// and only when they are plain CREATE TABLE / CREATE INDEX statements.
#ifndef MORVIX_MODEL_DATABASE_COPY_H_
#define MORVIX_MODEL_DATABASE_COPY_H_

#include <string>

#include "common/error.h"
#include "db/connection.h"
#include "model/document.h"

namespace morvix::model {

// Copies the database file at `path` into a new in-memory database made by
// `opener`.
Result<DatabaseResult> LoadDatabaseToMemory(const std::string& path,
                                            const DatabaseOpener& opener);

// Copies the database of `conn` into `fresh_path`, an existing empty file,
// through an attached database, and syncs it.
Status CopyDatabaseByAttach(db::Connection& conn, const std::string& fresh_path);

}  // namespace morvix::model

#endif  // MORVIX_MODEL_DATABASE_COPY_H_
