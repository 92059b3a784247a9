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

// The tables, indexes and views of a database, as one read of sqlite_master
// found them: what opening a database needs to know of its layout, asked
// once.
class SchemaObjects {
 public:
  struct Object {
    std::string type;  // "table", "index" or "view"
    std::string name;
  };

  // An empty database's.
  SchemaObjects() = default;
  static Result<SchemaObjects> Read(Connection& conn);

  // Whether a table of exactly this name exists.
  bool HasTable(std::string_view name) const;
  // In the order sqlite_master lists them.
  const std::vector<Object>& All() const { return objects_; }

 private:
  std::vector<Object> objects_;
};

// Executes every statement of kSchemaSql in order, each alone and without a
// surrounding transaction, unless the layout is complete already (`known`,
// when given, is what the database held before; otherwise it is read). The
// first failure stops the run with "failed to execute DDL statement:
// <cause>\nStatement: <statement>".
Status ApplySchemaScript(Connection& conn,
                         const SchemaObjects* known = nullptr);

// Whether every table and index of the layout exists (by name).
bool SchemaIsComplete(Connection& conn);
bool SchemaIsComplete(const SchemaObjects& objects);

// Refuses a database where a name the library uses (a table or index of the
// layout, the version table) stands for another kind of object, such as a
// view planted in place of a table: "not a document file: <name> is a view,
// not a table".
Status CheckSchemaObjectKinds(const SchemaObjects& objects);

}  // namespace morvix::db

#endif  // MORVIX_DB_SCHEMA_H_
