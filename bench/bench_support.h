// What the benchmark programs of the C interface share: failure checks, the
// run's working directory, the documents they work on (built through the C
// interface once per run, then copied for each benchmark so that no
// benchmark changes another's input), the defaults of every run (several
// repetitions in random order, medians of wall time) and the closing
// "ratio <name> <ours / baseline>" lines.
#ifndef MORVIX_BENCH_BENCH_SUPPORT_H_
#define MORVIX_BENCH_BENCH_SUPPORT_H_

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvix/morvix.h"

namespace bench {

namespace fs = std::filesystem;

// --- Failures -------------------------------------------------------------

inline void Check(bool ok, const char* what) {
  if (ok) return;
  char* msg = MorvixGetLastErrorMessage();
  std::string text = std::string(what) + ": " + (msg ? msg : "");
  FreeString(msg);
  throw std::runtime_error(text);
}

inline void CheckSqlite(int rc, sqlite3* db, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return;
  throw std::runtime_error(std::string(what) + ": " +
                           (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

inline void Exec(sqlite3* db, const char* sql) {
  CheckSqlite(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  CheckSqlite(
      sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr),
      db, sql);
  return st;
}

// --- Files ----------------------------------------------------------------

// A directory for the run's files, removed by main at exit.
inline const std::string& WorkDir() {
  static const std::string dir = [] {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") +
                       "/morvix_benchXXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    return tmpl;
  }();
  return dir;
}

inline int64_t FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw std::runtime_error("stat " + path + ": " + std::strerror(errno));
  return st.st_size;
}

// Copies `from` to `to` (which must not exist) the way the library copies a
// file it opens detached: copy_file_range, falling back to read and write.
inline void CopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out =
      ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (in < 0 || out < 0) {
    throw std::runtime_error("copy " + from + " to " + to + ": " +
                             std::strerror(errno));
  }
  bool done = false;
  for (;;) {
    const ssize_t n =
        ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0);
    if (n > 0) continue;
    if (n == 0) done = true;
    break;
  }
  if (!done) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n <= 0) break;
      if (::write(out, buffer.data(), static_cast<size_t>(n)) != n)
        throw std::runtime_error("copy: write failed");
    }
  }
  ::close(in);
  ::close(out);
}

// A private copy of `source` for one benchmark, named after it.
inline std::string InputCopy(const std::string& source,
                             const std::string& benchmark) {
  const std::string path = WorkDir() + "/" + benchmark + ".mrvx";
  std::error_code ec;
  fs::remove(path, ec);
  CopyFile(source, path);
  return path;
}

inline void FsyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0)
    throw std::runtime_error("fsync " + path + " failed");
  ::close(fd);
}

// A raw connection to an existing file, for reading and writing.
inline sqlite3* OpenReadWrite(const std::string& path) {
  sqlite3* db = nullptr;
  CheckSqlite(
      sqlite3_open_v2(path.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr),
      db, "open");
  return db;
}

// Raw SQLite on a document file, with the settings the library gives a
// private working copy: no other connection shares the file, so the locks
// are taken once and kept, and nothing is synced.
inline sqlite3* OpenPrivate(const std::string& path) {
  sqlite3* db = OpenReadWrite(path);
  Exec(db,
       "PRAGMA locking_mode = EXCLUSIVE; PRAGMA synchronous = OFF; "
       "PRAGMA foreign_keys = ON; SELECT count(*) FROM sqlite_master");
  return db;
}

// Raw SQLite on a document file, with the settings the library gives a file
// opened in place: normal locking, synchronous=NORMAL, the file's own
// journal mode, foreign keys and a 5 s busy timeout.
inline sqlite3* OpenInPlace(const std::string& path) {
  sqlite3* db = OpenReadWrite(path);
  sqlite3_busy_timeout(db, 5000);
  Exec(db,
       "PRAGMA synchronous = NORMAL; PRAGMA locking_mode = NORMAL; "
       "PRAGMA foreign_keys = ON");
  return db;
}

// --- Documents --------------------------------------------------------------

// 100 pages of 9 paragraphs of 110 lines: 100,000 nodes under the root.
constexpr int kPages = 100;
constexpr int kParasPerPage = 9;
constexpr int kLinesPerPara = 110;
constexpr int kTreeNodes =
    kPages + kPages * kParasPerPage + kPages * kParasPerPage * kLinesPerPara;
static_assert(kTreeNodes == 100000);

inline std::string LineText(int page, int para, int line) {
  return "page " + std::to_string(page) + " paragraph " + std::to_string(para) +
         " line " + std::to_string(line);
}

// Adds the whole tree under the root of `doc` in one transaction.
inline void AddTreeThroughCapi(uint64_t doc) {
  const uint64_t root = GetDocumentContentNode(doc);
  Check(root != 0, "GetDocumentContentNode");
  Check(BeginTransaction(doc) == 1, "BeginTransaction");
  for (int p = 0; p < kPages; ++p) {
    const uint64_t page = AddChildContent(root, "page", "", -1);
    Check(page != 0, "AddChildContent page");
    for (int q = 0; q < kParasPerPage; ++q) {
      const uint64_t para = AddChildContent(page, "paragraph", "", -1);
      Check(para != 0, "AddChildContent paragraph");
      for (int l = 0; l < kLinesPerPara; ++l) {
        const uint64_t line =
            AddChildContent(para, "line", LineText(p, q, l).c_str(), -1);
        Check(line != 0, "AddChildContent line");
        FreeHandle(line);
      }
      FreeHandle(para);
    }
    FreeHandle(page);
  }
  Check(CommitTransaction(doc) == 1, "CommitTransaction");
  FreeHandle(root);
}

inline void SaveAndClose(uint64_t doc, const std::string& path) {
  Check(SaveDocument(doc, path.c_str()) == 0, "SaveDocument");
  Check(CloseDocument(doc) == 0, "CloseDocument");
}

// The 100,000-node document, saved once for the run.
inline const std::string& TreeFile() {
  static const std::string path = [] {
    const std::string p = WorkDir() + "/fixture_tree.mrvx";
    const uint64_t doc = CreateDocument(nullptr);
    Check(doc != 0, "CreateDocument");
    AddTreeThroughCapi(doc);
    SaveAndClose(doc, p);
    return p;
  }();
  return path;
}

// 8,000 "line" children of the root, each with a text.
constexpr int kSiblings = 8000;

inline const std::string& SiblingsFile() {
  static const std::string path = [] {
    const std::string p = WorkDir() + "/fixture_siblings.mrvx";
    const uint64_t doc = CreateDocument(nullptr);
    Check(doc != 0, "CreateDocument");
    const uint64_t root = GetDocumentContentNode(doc);
    Check(BeginTransaction(doc) == 1, "BeginTransaction");
    for (int i = 0; i < kSiblings; ++i) {
      const std::string text = "sibling " + std::to_string(i);
      const uint64_t child = AddChildContent(root, "line", text.c_str(), -1);
      Check(child != 0, "AddChildContent");
      FreeHandle(child);
    }
    Check(CommitTransaction(doc) == 1, "CommitTransaction");
    FreeHandle(root);
    SaveAndClose(doc, p);
    return p;
  }();
  return path;
}

// The id of the first root of a document database, as raw SQLite finds it.
inline int64_t RootId(sqlite3* db) {
  sqlite3_stmt* st =
      Prepare(db,
              "SELECT id FROM mrvx_content_nodes WHERE parent_id IS NULL "
              "ORDER BY idx LIMIT 1");
  CheckSqlite(sqlite3_step(st), db, "root");
  const int64_t id = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return id;
}

// The statement the library runs to read a node's children: the child rows
// with their type names, whether each has children itself, and their parts
// (one row per part). The library runs it for every node of the walk that
// has children; a node read without children is known to be a leaf.
inline constexpr const char* kChildrenSql =
    "SELECT n.id, n.parent_id, n.content_node_type_id, n.idx,\n"
    "       n.confidence_score, n.virtual, t.name as node_type_name,\n"
    "       EXISTS (SELECT 1 FROM mrvx_content_nodes c WHERE c.parent_id = "
    "n.id),\n"
    "       p.content\n"
    "FROM mrvx_content_nodes n\n"
    "JOIN mrvx_content_node_types t ON n.content_node_type_id = t.id\n"
    "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id\n"
    "WHERE n.parent_id = ?\n"
    "ORDER BY n.idx, n.id";

struct RawNode {
  int64_t id = 0;
  bool has_children = false;
  std::string type;
  std::string text;
};

// The same depth-first walk in raw SQLite: for each node that has children
// (with `every_node`, for each node), its children with the library's
// statement (their type names and texts copied out of the rows), and each
// node's text copied out as a host receives it.
inline size_t WalkWithLibraryStatements(sqlite3* db, sqlite3_stmt* children,
                                        bool every_node = false) {
  size_t bytes = 0;
  std::vector<RawNode> stack{RawNode{RootId(db), true, "root", ""}};
  std::vector<RawNode> level;
  while (!stack.empty()) {
    RawNode node = std::move(stack.back());
    stack.pop_back();
    std::string copy = node.text;
    bytes += copy.size();
    if (!node.has_children && !every_node) continue;
    level.clear();
    sqlite3_bind_int64(children, 1, node.id);
    int rc;
    while ((rc = sqlite3_step(children)) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(children, 0);
      if (level.empty() || level.back().id != id) {
        RawNode& child = level.emplace_back();
        child.id = id;
        for (int c = 1; c < 6; ++c)
          benchmark::DoNotOptimize(sqlite3_column_type(children, c));
        child.type =
            reinterpret_cast<const char*>(sqlite3_column_text(children, 6));
        child.has_children = sqlite3_column_int64(children, 7) != 0;
      }
      if (const auto* text = sqlite3_column_text(children, 8))
        level.back().text.append(reinterpret_cast<const char*>(text));
    }
    CheckSqlite(rc, db, "children");
    sqlite3_reset(children);
    for (auto it = level.rbegin(); it != level.rend(); ++it)
      stack.push_back(std::move(*it));
  }
  return bytes;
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
  Exec(db, "PRAGMA foreign_keys=ON");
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

// --- JSON ------------------------------------------------------------------

// Appends `s` (NULL: the empty text) as a JSON string.
inline void AppendEscaped(std::string& out, const unsigned char* s) {
  out.push_back('"');
  for (; s != nullptr && *s != 0; ++s) {
    const unsigned char c = *s;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out.append(buf);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

// The raw baseline of a JSON export: one SELECT of every node with its type
// and text, written in a plain loop as an indented JSON list of node
// objects.
inline std::string ExportThroughSqlite(sqlite3* db) {
  sqlite3_stmt* st = Prepare(
      db,
      "SELECT n.id, n.parent_id, n.idx, t.name, p.content "
      "FROM mrvx_content_nodes n "
      "JOIN mrvx_content_node_types t ON t.id = n.content_node_type_id "
      "LEFT JOIN mrvx_content_node_parts p ON p.content_node_id = n.id "
      "ORDER BY n.id");
  std::string out = "[";
  bool first = true;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    out.append(first ? "\n  {\n    \"content\": "
                     : ",\n  {\n    \"content\": ");
    first = false;
    AppendEscaped(out, sqlite3_column_text(st, 4));
    out.append(",\n    \"id\": ");
    out.append(std::to_string(sqlite3_column_int64(st, 0)));
    if (sqlite3_column_type(st, 2) != SQLITE_NULL) {
      out.append(",\n    \"index\": ");
      out.append(std::to_string(sqlite3_column_int64(st, 2)));
    }
    if (sqlite3_column_type(st, 1) != SQLITE_NULL) {
      out.append(",\n    \"parent\": ");
      out.append(std::to_string(sqlite3_column_int64(st, 1)));
    }
    out.append(",\n    \"type\": ");
    AppendEscaped(out, sqlite3_column_text(st, 3));
    out.append("\n  }");
  }
  CheckSqlite(rc, db, "step export");
  out.append("\n]");
  sqlite3_finalize(st);
  return out;
}

// --- Running and reporting ------------------------------------------------

// The fastest of a benchmark's repetitions, as an extra statistic that a
// benchmark may compute (see MedianReporter::WallMin).
inline double Fastest(const std::vector<double>& times) {
  return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

// Keeps the median wall and CPU time per iteration of each benchmark, and
// the fastest wall time of those that compute it ("min", see Fastest).
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate) continue;
      // "name" or "name/<args>", as the comparisons name them.
      std::string key = run.run_name.function_name;
      if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
      if (run.aggregate_name == "median") {
        wall_[key] = run.GetAdjustedRealTime();
        cpu_[key] = run.GetAdjustedCPUTime();
      } else if (run.aggregate_name == "min") {
        wall_min_[key] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Wall(const std::string& name) const { return Find(wall_, name); }
  double Cpu(const std::string& name) const { return Find(cpu_, name); }
  double WallMin(const std::string& name) const {
    return Find(wall_min_, name);
  }

 private:
  static double Find(const std::map<std::string, double>& m,
                     const std::string& name) {
    auto it = m.find(name);
    return it == m.end() ? 0 : it->second;
  }
  std::map<std::string, double> wall_;
  std::map<std::string, double> cpu_;
  std::map<std::string, double> wall_min_;
};

struct Comparison {
  const char* name;
  const char* ours;
  const char* baseline;
};

// One operation run on a small and on a large input: its growth is the
// time per node on the large one over the time per node on the small one.
struct ScaleComparison {
  std::string name;
  std::string small;
  std::string large;
  int64_t small_nodes;
  int64_t large_nodes;
};

// Prints one line "ratio <name> <x>" per comparison whose two benchmarks
// the reporter saw, from the medians of wall time, and the same from the
// medians of CPU time ("cpu ratio ..."; steadier on a busy machine, blind to
// waiting for the disk), then one line "scale <name> <x>" per scale
// comparison whose two benchmarks it saw, from their fastest repetitions
// (wall time), then "cpu scale ..." from the medians of CPU time. A scale
// compares a benchmark with itself run minutes apart, so the fastest runs,
// the least disturbed by the rest of a shared machine, tell its growth
// best.
inline void PrintFigures(const MedianReporter& reporter,
                         const std::vector<Comparison>& comparisons,
                         const std::vector<ScaleComparison>& scales) {
  for (const Comparison& c : comparisons) {
    const double ours = reporter.Wall(c.ours);
    const double base = reporter.Wall(c.baseline);
    if (ours > 0 && base > 0)
      std::printf("ratio %s %.2f\n", c.name, ours / base);
  }
  for (const Comparison& c : comparisons) {
    const double ours = reporter.Cpu(c.ours);
    const double base = reporter.Cpu(c.baseline);
    if (ours > 0 && base > 0)
      std::printf("cpu ratio %s %.2f\n", c.name, ours / base);
  }
  auto print_scales = [&](const char* prefix, auto time) {
    for (const ScaleComparison& c : scales) {
      const double small = time(c.small);
      const double large = time(c.large);
      if (small > 0 && large > 0) {
        std::printf("%s %s %.2f\n", prefix, c.name.c_str(),
                    (large / static_cast<double>(c.large_nodes)) /
                        (small / static_cast<double>(c.small_nodes)));
      }
    }
  };
  print_scales("scale",
               [&](const std::string& n) { return reporter.WallMin(n); });
  print_scales("cpu scale",
               [&](const std::string& n) { return reporter.Cpu(n); });
  std::fflush(stdout);
}

// Initializes Google Benchmark with `args` (args[0] the program) and runs
// the benchmarks they select, reporting to `reporter`. Returns 1 for
// arguments it does not know or a benchmark that threw, else 0.
inline int RunSelected(std::vector<char*>& args,
                       benchmark::BenchmarkReporter& reporter) {
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  int status = 0;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    status = 1;
  }
  benchmark::Shutdown();
  return status;
}

// Runs the registered benchmarks with the run defaults (which the command
// line may override), then prints their figures (PrintFigures). Returns the
// exit status.
inline int RunAndCompare(int argc, char** argv, int repetitions,
                         const std::vector<Comparison>& comparisons,
                         const std::vector<ScaleComparison>& scales = {}) {
  std::vector<char*> args = {argv[0]};
  std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions);
  char interleaving[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.end(), {reps.data(), interleaving, aggregates});
  args.insert(args.end(), argv + 1, argv + argc);
  MedianReporter reporter;
  const int status = RunSelected(args, reporter);
  PrintFigures(reporter, comparisons, scales);
  return status;
}

inline void RemoveWorkDir() {
  std::error_code ec;
  fs::remove_all(WorkDir(), ec);
}

}  // namespace bench

#endif  // MORVIX_BENCH_BENCH_SUPPORT_H_
