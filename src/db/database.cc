#include "db/database.h"

#include <new>

#include "db/migrations.h"
#include "db/schema.h"
#include "logging/logger.h"

namespace morvix::db {
namespace {

constexpr Statement kPing{R"sql(SELECT 1)sql"};

constexpr Statement kEnableForeignKeys{R"sql(PRAGMA foreign_keys = ON)sql"};

constexpr Statement kDisableForeignKeys{R"sql(PRAGMA foreign_keys = OFF)sql"};

constexpr Statement kForeignKeysState{R"sql(PRAGMA foreign_keys)sql"};

constexpr Statement kBeginConversion{R"sql(BEGIN IMMEDIATE)sql"};

constexpr Statement kCommitConversion{R"sql(COMMIT)sql"};

constexpr Statement kRollbackConversion{R"sql(ROLLBACK)sql"};

}  // namespace

Status EnableForeignKeys(Connection& conn) {
  MORVIX_TRY_WRAP(Discard(conn.Exec(kEnableForeignKeys)),
                  "failed to enable foreign keys");
  const int64_t on = MORVIX_TRY_WRAP(conn.QueryOne<int64_t>(kForeignKeysState),
                                     "failed to enable foreign keys");
  if (on != 1) {
    return Fail(Error("failed to enable foreign keys: they are still off"));
  }
  return {};
}

Option WithVerbose(bool v) {
  return [v](Config& c) { c.Verbose = v; };
}
Option WithAutoMigrate(bool v) {
  return [v](Config& c) { c.AutoMigrate = v; };
}
Option WithMigrateOldSchema(bool v) {
  return [v](Config& c) { c.MigrateOldSchema = v; };
}
Option WithDeleteLegacyTables(bool v) {
  return [v](Config& c) { c.DeleteLegacyTables = v; };
}
Option WithLegacyLayout(LegacyLayout legacy) {
  return [legacy = std::move(legacy)](Config& c) { c.Legacy = legacy; };
}
Option WithWorkingCopy(bool v) {
  return [v](Config& c) { c.WorkingCopy = v; };
}
Option WithHeldConversion(bool v) {
  return [v](Config& c) { c.HoldConversion = v; };
}
Option WithDeadline(std::chrono::steady_clock::time_point deadline) {
  return [deadline](Config& c) { c.Deadline = deadline; };
}

bool IsMemoryName(std::string_view name) {
  return name == ":memory:" || name.find("mode=memory") != std::string::npos;
}

std::string HostPathForSqlite(std::string_view path) {
  if (path.starts_with("file:") || path == ":memory:") {
    return "./" + std::string(path);
  }
  return std::string(path);
}

Database::Database(std::shared_ptr<Connection> conn, std::string name,
                   Config config, bool has_old_schema)
    : conn_(std::move(conn)),
      name_(std::move(name)),
      config_(std::move(config)),
      has_old_schema_(has_old_schema),
      single_connection_(IsMemoryName(name_)) {}

Database::~Database() { (void)Close(); }

Status Database::Close() {
  if (held_) {
    held_ = false;
    // Closing rolls back what is still open should this run out of memory;
    // the connection is closed either way.
    try {
      (void)conn_->Exec(kRollbackConversion);
    } catch (const std::bad_alloc&) {
    }
  }
  return conn_->Close();
}

Status Database::Ping() {
  MORVIX_TRY(conn_->Exec(kPing));
  return {};
}

Status Database::CreateSchema(const SchemaObjects* known) {
  NativeExecutor exec(*conn_);
  MORVIX_TRY_WRAP(ApplyMigrations(exec, known != nullptr &&
                                            known->HasTable(kMigrationsTable)),
                  "failed to apply migrations");
  // The registry's steps only add to the layout: a layout complete before
  // them is complete after them.
  return ApplySchemaScript(*conn_, known);
}

Status Database::MigrateOldSchemaIfNeeded() {
  if (!has_old_schema_) return {};
  logging::Info("Running old schema migration");
  const bool converted = MORVIX_TRY_WRAP(
      config_.Legacy.convert
          ? config_.Legacy.convert(*conn_, config_.DeleteLegacyTables)
          : Result<bool>(
                Fail(Error("no converter for the older document layout"))),
      "failed to migrate old schema");
  has_old_schema_ = false;
  converted_ = converted;
  return {};
}

Status Database::BeginConversion() {
  MORVIX_TRY_WRAP(Discard(conn_->Exec(kDisableForeignKeys)),
                  "failed to disable foreign keys");
  if (auto begun = conn_->Exec(kBeginConversion); !begun) {
    (void)EnableForeignKeys(*conn_);
    return Fail(Wrap("failed to begin transaction", begun.error()));
  }
  held_ = true;
  return {};
}

Status Database::FinishOpening() {
  if (!held_) return {};
  held_ = false;
  if (Status committed = Discard(conn_->Exec(kCommitConversion)); !committed) {
    if (conn_->InTransaction()) (void)conn_->Exec(kRollbackConversion);
    (void)EnableForeignKeys(*conn_);
    return Fail(Wrap("failed to migrate old schema",
                     Wrap("failed to commit", committed.error())));
  }
  // Nothing after the commit may fail for want of memory: the opening would
  // fail with the file already converted.
  const bool on = MORVIX_TRY_WRAP(conn_->SetForeignKeys(true),
                                  "failed to enable foreign keys");
  if (!on) {
    return Fail(Error("failed to enable foreign keys: they are still off"));
  }
  if (converted_ && config_.Legacy.finish) {
    config_.Legacy.finish(*conn_, config_.DeleteLegacyTables);
  }
  return {};
}

Result<std::unique_ptr<Database>> NewDatabase(std::string_view name,
                                              std::vector<Option> options) {
  Config config;
  for (const Option& option : options) {
    if (option) option(config);
  }
  // SQLite reads a name only up to its first NUL byte: such a name would
  // open some other database than the one asked for.
  if (name.find('\0') != std::string_view::npos) {
    return Fail(Wrap("failed to open database",
                     Error("database name holds a NUL byte")));
  }
  // The connection is made here, where a pooled handle would first connect
  // for its ping; a file that cannot be opened fails the same way.
  std::shared_ptr<Connection> c = MORVIX_TRY_WRAP(
      Connection::Open(name, {.working_copy = config.WorkingCopy}),
      "failed to ping database");
  auto fail = [&c](std::string_view context, const Error& cause) {
    (void)c->Close();
    return Fail(Wrap(context, cause));
  };
  if (config.Deadline.has_value()) c->SetDeadline(config.Deadline);

  if (auto ping = c->Exec(kPing); !ping) {
    return fail("failed to ping database", ping.error());
  }
  if (auto fk = c->Exec(kEnableForeignKeys); !fk) {
    return fail("failed to enable foreign keys", fk.error());
  }
  if (config.Verbose) {
    logging::Debug("Database connection established", "path",
                   std::string(name));
  }
  // The layout is read once; everything the opening decides about it
  // comes from this one read.
  auto objects = SchemaObjects::Read(*c);
  // Before anything reads the file's tables: a view planted in place of one
  // is refused here.
  Status kinds = objects ? CheckSchemaObjectKinds(*objects)
                         : Status(Fail(objects.error()));
  if (!kinds) {
    (void)c->Close();
    return Fail(kinds.error());
  }
  bool has_old_schema = config.Legacy.detect && config.Legacy.detect(*objects);
  std::unique_ptr<Database> db(
      new Database(c, std::string(name), std::move(config), has_old_schema));
  const Config& cfg = db->config();
  if (has_old_schema && cfg.Verbose) {
    logging::Debug(
        "Old schema detected, will migrate after creating new tables");
  }
  // The schema and the conversion of an older layout are one transaction:
  // until it is committed, the file is as it was.
  if (has_old_schema && cfg.MigrateOldSchema) {
    if (Status begun = db->BeginConversion(); !begun) {
      return fail("failed to migrate old schema", begun.error());
    }
  }
  if (cfg.AutoMigrate) {
    if (Status created = db->CreateSchema(&*objects); !created) {
      return fail("failed to create schema", created.error());
    }
  }
  if (cfg.MigrateOldSchema) {
    if (Status migrated = db->MigrateOldSchemaIfNeeded(); !migrated) {
      return fail("failed to migrate old schema", migrated.error());
    }
  }
  if (!cfg.HoldConversion) {
    if (Status finished = db->FinishOpening(); !finished) {
      (void)c->Close();
      return Fail(finished.error());
    }
  }
  return db;
}

}  // namespace morvix::db
