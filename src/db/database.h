// Opening a document database: the connection, its checks, the schema-version
// registry, the CREATE script and the hand-over to the older-layout
// conversion.
#ifndef MORVIX_DB_DATABASE_H_
#define MORVIX_DB_DATABASE_H_

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "db/schema.h"

namespace morvix::db {

// How the opener meets the older, untyped document layout. The legacy
// conversion supplies these; the opener knows nothing else of it. Without
// them no database counts as older layout.
//
// A database of the older layout is brought to the current one in a single
// transaction, begun with foreign keys off: the schema script, then the
// conversion. Anything that fails before that transaction is committed
// leaves the file exactly as it was.
struct LegacyLayout {
  // True when the database needs the conversion (an empty database counts),
  // judged from its tables as the opener read them. Never fails.
  std::function<bool(const SchemaObjects&)> detect;
  // Converts the older layout inside the opener's transaction, after the
  // schema script has made the current tables; answers whether anything was
  // converted.
  std::function<Result<bool>(Connection&, bool delete_legacy_tables)> convert;
  // Runs once a conversion is committed and foreign keys are on again (it
  // compacts the file when the legacy tables were dropped). Never fails.
  std::function<void(Connection&, bool delete_legacy_tables)> finish;
};

// The settings of one opening.
struct Config {
  bool Verbose = false;
  bool AutoMigrate = true;
  bool MigrateOldSchema = true;
  bool DeleteLegacyTables = true;
  // The file is a working copy of the library's own (see
  // OpenOptions::working_copy).
  bool WorkingCopy = false;
  LegacyLayout Legacy;
  // The transaction of an older-layout conversion stays open when NewDatabase
  // returns, until Database::FinishOpening, so that the caller can read the
  // converted database before anything of it is committed.
  bool HoldConversion = false;
  // Statements still running then are stopped (see Connection::SetDeadline);
  // the limit stays on the connection until its owner lifts it.
  std::optional<std::chrono::steady_clock::time_point> Deadline;
};

using Option = std::function<void(Config&)>;
Option WithVerbose(bool v);
Option WithAutoMigrate(bool v);
Option WithMigrateOldSchema(bool v);
Option WithDeleteLegacyTables(bool v);
Option WithLegacyLayout(LegacyLayout legacy);
Option WithWorkingCopy(bool v);
Option WithHeldConversion(bool v);
Option WithDeadline(std::chrono::steady_clock::time_point deadline);

// True for the names SQLite keeps in memory: exactly ":memory:", or any name
// holding "mode=memory". Such a database lives in its one connection.
bool IsMemoryName(std::string_view name);

// A host's file path made safe to hand to SQLite: a path that begins "file:"
// (which SQLite would read as a URI) or equals ":memory:" gets "./" in front,
// so that only the library itself ever asks for an in-memory database.
std::string HostPathForSqlite(std::string_view path);

// Switches foreign keys on and makes sure they are: a document's connection
// never goes on without them.
Status EnableForeignKeys(Connection& conn);

// One open document database, owning its connection.
class Database {
 public:
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::shared_ptr<Connection>& conn() const { return conn_; }
  const Config& config() const { return config_; }
  // The name given to NewDatabase.
  const std::string& name() const { return name_; }
  // Whether the older layout was detected and not yet converted.
  bool has_old_schema() const { return has_old_schema_; }
  // Whether the name asks for an in-memory database (see IsMemoryName).
  bool single_connection() const { return single_connection_; }

  // Checks that the database answers.
  Status Ping();
  // Applies the schema-version registry, then the CREATE script. `known`,
  // when given, is what the database held before (see SchemaObjects).
  Status CreateSchema(const SchemaObjects* known = nullptr);
  // Converts the older layout once when it was detected.
  Status MigrateOldSchemaIfNeeded();
  // Whether an older-layout conversion waits for FinishOpening (see
  // Config::HoldConversion); Close before it undoes the conversion.
  bool conversion_held() const { return held_; }
  // Whether the opening converted an older layout.
  bool converted() const { return converted_; }
  // Commits the opening's transaction, when one is held, and switches
  // foreign keys back on; a failed commit undoes everything the opening
  // wrote. Nothing to do otherwise.
  Status FinishOpening();
  // Closes the connection (undoing a held conversion); every later call on
  // it fails with ErrDatabaseClosed. Closing twice is harmless.
  Status Close();

 private:
  friend Result<std::unique_ptr<Database>> NewDatabase(
      std::string_view name, std::vector<Option> options);
  Database(std::shared_ptr<Connection> conn, std::string name, Config config,
           bool has_old_schema);

  // Switches foreign keys off and begins the transaction an older layout
  // is converted in.
  Status BeginConversion();

  std::shared_ptr<Connection> conn_;
  std::string name_;
  Config config_;
  bool has_old_schema_ = false;
  bool single_connection_ = false;
  // The opening's transaction is open.
  bool held_ = false;
  bool converted_ = false;
};

// Opens `name` (a file path, created when missing, or ":memory:"), exactly as
// given, and prepares it for the document model. On failure nothing stays
// open.
Result<std::unique_ptr<Database>> NewDatabase(std::string_view name,
                                              std::vector<Option> options = {});

}  // namespace morvix::db

#endif  // MORVIX_DB_DATABASE_H_
