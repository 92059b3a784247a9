// Handling of SQL text that comes from a document file (the stored table and
// index definitions that are copied into memory or into a save target).
#ifndef MORVIX_DB_SQL_TEXT_H_
#define MORVIX_DB_SQL_TEXT_H_

#include <string>
#include <string_view>

#include "common/error.h"

namespace morvix::db {

// `name` as an SQL identifier in double quotes, inner quotes doubled.
std::string QuoteIdentifier(std::string_view name);

// Succeeds when `sql` is a stored definition of the given kind ("TABLE" or
// "INDEX"): "CREATE [UNIQUE] <kind> ...". Anything else is refused, so a
// crafted catalogue cannot make the copy run other statements.
Status CheckStoredDefinition(std::string_view sql, std::string_view kind);

// The stored definition with its object name qualified by `schema`
// ("CREATE TABLE t(...)" becomes "CREATE TABLE dest.t(...)").
Result<std::string> QualifyDefinition(std::string_view sql,
                                      std::string_view kind,
                                      std::string_view schema);

}  // namespace morvix::db

#endif  // MORVIX_DB_SQL_TEXT_H_
