#include "db/sqlite_safety.h"

#include <sqlite3.h>

namespace morvix::db {

Status ApplySafetySettings(sqlite3* db) {
  struct Setting {
    int option;
    int wanted;
  };
  // Since SQLite 3.35 the trigger and view switches leave TEMP triggers and
  // views working: only those of the file itself are off.
  constexpr Setting kSettings[] = {
      {SQLITE_DBCONFIG_DEFENSIVE, 1},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
      {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
      {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
  };
  for (const Setting& setting : kSettings) {
    int now = -1;
    sqlite3_db_config(db, setting.option, setting.wanted, &now);
    if (now != setting.wanted) {
      return Fail(Error("sql: cannot apply the connection's safety settings"));
    }
  }
  return {};
}

}  // namespace morvix::db
