// What the C-interface benchmarks share: failing loudly on a failed call of
// ours or of SQLite, in-memory SQLite copies of a document's bytes for the
// baselines, and the reporter behind the "ratio <name> <ours/baseline>"
// lines.
#ifndef MORVIX_BENCH_BENCH_SUPPORT_H_
#define MORVIX_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvix/morvix.h"

namespace bench {

// Throws with the last error's message unless `ok`.
inline void Check(bool ok, const char* what) {
  if (ok) return;
  char* msg = MorvixGetLastErrorMessage();
  std::string text = std::string(what) + ": " + (msg ? msg : "");
  FreeString(msg);
  throw std::runtime_error(text);
}

inline void CheckSqlite(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A new in-memory database holding a copy of a document's bytes, with
// foreign keys enforced as on the library's connections.
inline sqlite3* OpenMemoryCopy(const std::vector<unsigned char>& bytes) {
  sqlite3* db = nullptr;
  CheckSqlite(sqlite3_open(":memory:", &db), db, "open");
  auto* buf = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
  std::memcpy(buf, bytes.data(), bytes.size());
  CheckSqlite(sqlite3_deserialize(db, "main", buf, bytes.size(), bytes.size(),
                                  SQLITE_DESERIALIZE_FREEONCLOSE |
                                      SQLITE_DESERIALIZE_RESIZEABLE),
              db, "deserialize");
  CheckSqlite(
      sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr), db,
      "pragma");
  return db;
}

// The bytes of a document, which is closed.
inline std::vector<unsigned char> TakeDocumentBytes(uint64_t doc) {
  int length = 0;
  void* data = GetDocumentBytes(doc, &length);
  Check(data != nullptr, "GetDocumentBytes");
  std::vector<unsigned char> out(static_cast<unsigned char*>(data),
                                 static_cast<unsigned char*>(data) + length);
  FreeBytes(data);
  CloseDocument(doc);
  return out;
}

// Keeps each run's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "ratio <name> <ours / baseline>" when both ran.
  void PrintRatio(const char* name, const char* ours,
                  const char* baseline) const {
    auto o = times_.find(ours);
    auto b = times_.find(baseline);
    if (o == times_.end() || b == times_.end() || b->second <= 0) return;
    std::printf("ratio %s %.3f\n", name, o->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace bench

#endif  // MORVIX_BENCH_BENCH_SUPPORT_H_
