// The current document layout: the CREATE script of every document table and
// index, and the runner that applies it statement by statement.
#ifndef MORVIX_DB_SCHEMA_H_
#define MORVIX_DB_SCHEMA_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/connection.h"

namespace morvix::db {

// The whole current layout: 31 tables and 50 indexes, every statement
// "CREATE ... IF NOT EXISTS", so applying it twice changes nothing. The
// version table mrvx_schema_migrations is not part of it (see migrations.h).
extern const std::string_view kSchemaSql;

// Splits a script into statements line by line: blank lines and lines whose
// trimmed form begins "--" are dropped, a statement ends at a line whose
// trimmed form ends with ";" (the ";" is kept). Quotes are not parsed.
std::vector<std::string> SplitSqlStatements(std::string_view script);

// Executes every statement of kSchemaSql in order, each alone and without a
// surrounding transaction. The first failure stops the run with
// "failed to execute DDL statement: <cause>\nStatement: <statement>".
Status ApplySchemaScript(Connection& conn);

// Whether every table and index of the layout exists (by name).
bool SchemaIsComplete(Connection& conn);

// Refuses a database where a name the library uses (a table or index of the
// layout, the version table) stands for another kind of object, such as a
// view planted in place of a table: "not a document file: <name> is a view,
// not a table".
Status CheckSchemaObjectKinds(Connection& conn);

}  // namespace morvix::db

#endif  // MORVIX_DB_SCHEMA_H_
