// What the document files of a directory hold, read with SQLite itself: every
// row of every table, to tell whether a call left a file as it was, or as
// the same call without a fault leaves it.
#ifndef MORVIX_TESTS_CAPI_FILE_DUMP_H_
#define MORVIX_TESTS_CAPI_FILE_DUMP_H_

#include <dirent.h>
#include <re2/re2.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace host {

// "<file>/<table>" -> the table's rows, each as its values joined by "|";
// "<file>/integrity" holds what PRAGMA integrity_check answers.
using FileDump = std::map<std::string, std::vector<std::string>>;

// The regular files of `dir` other than journals, logs and their indexes,
// in name order.
inline std::vector<std::string> DatabaseFiles(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == ".." || name.ends_with("-journal") ||
          name.ends_with("-wal") || name.ends_with("-shm")) {
        continue;
      }
      names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every table of the file at `path` but SQLite's statistics, which closing
// a document refreshes. Read through a connection of its own (which rolls
// back a journal left hot, as any later opening would).
inline void DumpFile(const std::string& path, const std::string& name,
                     FileDump& out) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
      SQLITE_OK) {
    out[name + "/open"] = {sqlite3_errmsg(db)};
    sqlite3_close(db);
    return;
  }
  // A lock held this long is held by a transaction that a call left open.
  sqlite3_busy_timeout(db, 1000);
  auto rows = [&](const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::vector<std::string>{std::string("<") + sqlite3_errmsg(db) +
                                      ">"};
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        if (i > 0) row += '|';
        if (sqlite3_column_type(stmt, i) == SQLITE_NULL) {
          row += "NULL";
        } else if (sqlite3_column_type(stmt, i) == SQLITE_BLOB) {
          const auto* bytes =
              static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
          static constexpr char kHex[] = "0123456789abcdef";
          row += "x'";
          for (int b = 0; b < sqlite3_column_bytes(stmt, i); ++b) {
            row += kHex[bytes[b] >> 4];
            row += kHex[bytes[b] & 15];
          }
          row += "'";
        } else {
          row += reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        }
      }
      rows.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
      rows.push_back(std::string("<") + sqlite3_errmsg(db) + ">");
    }
    sqlite3_finalize(stmt);
    return rows;
  };
  // One read of the whole file.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const std::string& table :
       rows("SELECT name FROM sqlite_schema WHERE type = 'table' AND name "
            "NOT LIKE 'sqlite_stat%' ORDER BY name")) {
    out[name + "/" + table] = rows("SELECT * FROM \"" + table + "\"");
  }
  out[name + "/integrity"] = rows("PRAGMA integrity_check");
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// The database files of `dir` (see DatabaseFiles).
inline FileDump DumpFiles(const std::string& dir) {
  FileDump out;
  for (const std::string& name : DatabaseFiles(dir)) {
    DumpFile(dir + "/" + name, name, out);
  }
  return out;
}

// The dump with what differs from one run of a call to the next replaced:
// each uuid by its number in order of first appearance, each point in time
// by "<time>"; and SQLite's counters of tables without rows left out (a
// copy made table by table sets them, which changes nothing).
inline FileDump WithoutRunValues(const FileDump& dump) {
  static const RE2 kUuid(
      "([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
      "[0-9a-fA-F]{12})");
  static const RE2 kTime(
      R"(\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:?\d\d)?)"
      R"(( [+-]\d{4})?( [A-Z]{3,4})?)");
  std::map<std::string, int> uuids;
  FileDump out;
  for (const auto& [table, rows] : dump) {
    std::vector<std::string>& kept = out[table];
    const bool counters = table.ends_with("/sqlite_sequence");
    for (std::string row : rows) {
      if (counters && row.ends_with("|0")) continue;
      RE2::GlobalReplace(&row, kTime, "<time>");
      std::string renamed;
      re2::StringPiece rest(row);
      re2::StringPiece uuid;
      size_t from = 0;
      while (RE2::FindAndConsume(&rest, kUuid, &uuid)) {
        const size_t at = static_cast<size_t>(uuid.data() - row.data());
        renamed.append(row, from, at - from);
        const auto [it, added] =
            uuids.try_emplace(std::string(uuid), uuids.size() + 1);
        renamed += "<uuid " + std::to_string(it->second) + ">";
        from = at + uuid.size();
      }
      renamed.append(row, from);
      kept.push_back(std::move(renamed));
    }
    if (counters) std::sort(kept.begin(), kept.end());
  }
  return out;
}

// What `got` holds that a store in steps, stopped at any step, cannot
// leave: every row of `before` is kept and every other row is one the whole
// store writes (a row of `after`), uuids and times aside; SQLite's counters
// aside, which a step moves on. "" when it lies between them.
inline std::string DumpNotBetween(const FileDump& got, const FileDump& before,
                                  const FileDump& after) {
  // Raw, or as WithoutRunValues left them.
  static const RE2 kRunValue(
      "(<uuid \\d+>|<time>)|"
      "([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-"
      "[0-9a-fA-F]{12})|"
      R"((\d{4}-\d\d-\d\d[T ]\d\d:\d\d:\d\d(\.\d+)?(Z|[+-]\d\d:?\d\d)?)"
      R"(( [+-]\d{4})?( [A-Z]{3,4})?))");
  auto rows_of = [](const FileDump& dump, const std::string& table) {
    std::multiset<std::string> rows;
    if (auto it = dump.find(table); it != dump.end()) {
      for (std::string row : it->second) {
        RE2::GlobalReplace(&row, kRunValue, "<run value>");
        rows.insert(std::move(row));
      }
    }
    return rows;
  };
  std::set<std::string> tables;
  for (const FileDump* dump : {&got, &before, &after}) {
    for (const auto& [table, rows] : *dump) tables.insert(table);
  }
  std::string out;
  for (const std::string& table : tables) {
    if (table.ends_with("/sqlite_sequence")) continue;
    std::multiset<std::string> left = rows_of(got, table);
    bool lost = false;
    for (const std::string& row : rows_of(before, table)) {
      auto it = left.find(row);
      if (it == left.end()) {
        lost = true;
      } else {
        left.erase(it);
      }
    }
    std::multiset<std::string> written = rows_of(after, table);
    size_t foreign = 0;
    for (const std::string& row : left) {
      auto it = written.find(row);
      if (it == written.end()) {
        ++foreign;
      } else {
        written.erase(it);
      }
    }
    if (lost || foreign > 0) {
      out += (out.empty() ? "" : ", ") + table +
             (lost ? " lost rows it held" : "") +
             (foreign > 0 ? " holds " + std::to_string(foreign) +
                                " rows the store never writes"
                          : "");
    }
  }
  return out;
}

// What differs between `got` and `want`: each table whose rows differ, with
// the numbers of rows; "" when they are equal.
inline std::string DumpDifference(const FileDump& got, const FileDump& want) {
  std::string out;
  auto note = [&](const std::string& table, size_t has, size_t wanted) {
    out += (out.empty() ? "" : ", ") + table + " " + std::to_string(has) +
           " rows (" + std::to_string(wanted) + " wanted)";
  };
  for (const auto& [table, rows] : want) {
    const auto it = got.find(table);
    const size_t has = it == got.end() ? 0 : it->second.size();
    if (it == got.end() || it->second != rows) note(table, has, rows.size());
  }
  for (const auto& [table, rows] : got) {
    if (!want.contains(table)) note(table, rows.size(), 0);
  }
  return out;
}

}  // namespace host

#endif  // MORVIX_TESTS_CAPI_FILE_DUMP_H_
