// Document database files on disk as hosts hand them over: possibly left by
// a crashed writer (a hot journal, a write-ahead log beside them), crafted,
// or no database at all. The check before a file is opened, the copy of a
// file as SQLite sees it, and the claim on a save target that makes
// replacing it safe.
#ifndef MORVIX_DB_DATABASE_FILE_H_
#define MORVIX_DB_DATABASE_FILE_H_

#include <string>
#include <string_view>

#include "common/error.h"

struct sqlite3;

namespace morvix::db {

// The 16 bytes every SQLite database file begins with.
inline constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// Succeeds for a regular file that is empty or begins with the SQLite
// header; "not a regular file: <path>" or "not a document file: <path>"
// otherwise. Never blocks.
Status CheckDatabaseFile(const std::string& path);

// Copies the database at `source` as SQLite sees it (a crashed writer's
// journal rolled back, the commits in a write-ahead log included) into
// `fresh_path`, an existing empty private file. The source's log is left
// where it is.
Status CopyDatabaseFile(const std::string& source,
                        const std::string& fresh_path);

// The right to replace the file at a save target by renaming a new file over
// it. While it is held no other connection uses the target, and no journal
// or log remains beside it that the next open would apply to the new file.
class SaveTargetClaim {
 public:
  SaveTargetClaim() = default;
  SaveTargetClaim(SaveTargetClaim&& other) noexcept;
  SaveTargetClaim& operator=(SaveTargetClaim&& other) noexcept;
  SaveTargetClaim(const SaveTargetClaim&) = delete;
  SaveTargetClaim& operator=(const SaveTargetClaim&) = delete;
  // Gives the target up again (the old file's lock, when one was taken).
  ~SaveTargetClaim();

 private:
  friend Result<SaveTargetClaim> ClaimSaveTarget(const std::string& path);
  explicit SaveTargetClaim(sqlite3* db) : db_(db) {}

  sqlite3* db_ = nullptr;
};

// Claims `path` for a save. A database there is first brought to a clean
// state through SQLite under its exclusive lock (a crashed writer's journal
// rolled back, a write-ahead log moved into the file); then every journal
// and log beside the target goes, also beside a target that does not exist
// or holds no database. Refused: a target that is not a regular file ("not
// a regular file: <path>"), and one another connection uses ("<path> is in
// use by another connection: <cause>").
Result<SaveTargetClaim> ClaimSaveTarget(const std::string& path);

}  // namespace morvix::db

#endif  // MORVIX_DB_DATABASE_FILE_H_
