// Runs each benchmark in a fresh process of its own, so that its figure does
// not move with what ran before it in one process (the heap's state, memory
// handed back to the system and faulted in again, allocator thresholds
// raised by an earlier large allocation).
//
// The parent lists the benchmarks the command line selects (with Google
// Benchmark's own --benchmark_filter), then, one after the other, runs this
// program again for each:
//   <program> --fresh_child <records file> <extra...> <arguments...>
//             --benchmark_filter=^<full name>$
// The child (RunFreshChild) runs that benchmark alone, with the repetitions
// and iterations it was registered with, and writes every run it reports as
// one line of the records file. The parent reads them back and hands them to
// its own reporter, which prints them as if it had run them itself.
#ifndef MORVIX_BENCH_FRESH_PROCESS_H_
#define MORVIX_BENCH_FRESH_PROCESS_H_

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bench_support.h"

extern char** environ;

namespace bench {

inline constexpr const char* kFreshChildFlag = "--fresh_child";

// Runs `args` (the program first) and waits for it; its standard output
// goes to the file `out` unless that is empty. Returns whether it exited
// with status 0.
inline bool SpawnAndWait(const std::vector<std::string>& args,
                         const std::string& out = {}) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!out.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // What this process printed comes before what the child prints.
  std::cout.flush();
  std::fflush(nullptr);
  pid_t pid = 0;
  int status = 0;
  bool ran =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!ran) return false;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// --- Runs as lines of text ------------------------------------------------

namespace fresh {

using Run = benchmark::BenchmarkReporter::Run;

// Fields are separated by tabs; a backslash, tab or line break inside one
// is written as \\, \t or \n.
inline std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      fields.back().push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e);
    } else {
      fields.back().push_back(c);
    }
  }
  return fields;
}

// Doubles in hexadecimal, read back exactly.
inline std::string Exact(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", value);
  return buf;
}

inline std::string Line(const Run& run) {
  const benchmark::BenchmarkName& n = run.run_name;
  std::vector<std::string> f = {
      n.function_name,
      n.args,
      n.min_time,
      n.min_warmup_time,
      n.iterations,
      n.repetitions,
      n.time_type,
      n.threads,
      std::to_string(run.family_index),
      std::to_string(run.per_family_instance_index),
      std::to_string(static_cast<int>(run.run_type)),
      run.aggregate_name,
      std::to_string(static_cast<int>(run.aggregate_unit)),
      run.report_label,
      run.error_occurred ? "1" : "0",
      run.error_message,
      std::to_string(run.iterations),
      std::to_string(run.threads),
      std::to_string(run.repetition_index),
      std::to_string(run.repetitions),
      std::to_string(static_cast<int>(run.time_unit)),
      Exact(run.real_accumulated_time),
      Exact(run.cpu_accumulated_time),
      Exact(run.max_heapbytes_used),
      std::to_string(run.counters.size())};
  for (const auto& [name, counter] : run.counters) {
    f.insert(f.end(), {name, Exact(counter.value),
                       std::to_string(static_cast<int>(counter.flags)),
                       std::to_string(static_cast<int>(counter.oneK))});
  }
  std::string line;
  for (size_t i = 0; i < f.size(); ++i) {
    if (i > 0) line.push_back('\t');
    line += Escape(f[i]);
  }
  return line;
}

inline constexpr size_t kFixedFields = 25;

inline Run RunOf(const std::string& line) {
  const std::vector<std::string> f = Fields(line);
  if (f.size() < kFixedFields) throw std::runtime_error("bad run: " + line);
  const size_t counters = std::stoul(f[24]);
  if (f.size() != kFixedFields + 4 * counters)
    throw std::runtime_error("bad run: " + line);
  auto integer = [&](size_t i) { return std::stoll(f[i]); };
  auto real = [&](size_t i) { return std::strtod(f[i].c_str(), nullptr); };
  Run run;
  run.run_name = {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  run.family_index = integer(8);
  run.per_family_instance_index = integer(9);
  run.run_type = static_cast<Run::RunType>(integer(10));
  run.aggregate_name = f[11];
  run.aggregate_unit = static_cast<benchmark::StatisticUnit>(integer(12));
  run.report_label = f[13];
  run.error_occurred = f[14] == "1";
  run.error_message = f[15];
  run.iterations = integer(16);
  run.threads = integer(17);
  run.repetition_index = integer(18);
  run.repetitions = integer(19);
  run.time_unit = static_cast<benchmark::TimeUnit>(integer(20));
  run.real_accumulated_time = real(21);
  run.cpu_accumulated_time = real(22);
  run.max_heapbytes_used = real(23);
  run.statistics = nullptr;
  for (size_t i = kFixedFields; i < f.size(); i += 4) {
    benchmark::Counter& c = run.counters[f[i]];
    c.value = real(i + 1);
    c.flags = static_cast<benchmark::Counter::Flags>(integer(i + 2));
    c.oneK = static_cast<benchmark::Counter::OneK>(integer(i + 3));
  }
  return run;
}

inline std::vector<Run> ReadRuns(const std::string& path) {
  std::ifstream in(path);
  std::vector<Run> runs;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) runs.push_back(RunOf(line));
  }
  return runs;
}

// Writes every run reported to it, one per line.
class RecordReporter : public benchmark::BenchmarkReporter {
 public:
  explicit RecordReporter(const std::string& path)
      : out_(path, std::ios::trunc) {}
  bool ReportContext(const Context&) override {
    return static_cast<bool>(out_);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) out_ << Line(run) << '\n';
    out_.flush();
    written_ += runs.size();
  }
  bool Written() const { return written_ > 0 && out_.good(); }

 private:
  std::ofstream out_;
  size_t written_ = 0;
};

inline std::string QuoteRegex(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace fresh

// --- The child ------------------------------------------------------------

// Runs the benchmarks the arguments select (args[0] is the program; by
// default `repetitions` of each, only their aggregates reported) and writes
// their runs to `records`. Returns the exit status.
inline int RunFreshChild(const std::string& records, std::vector<char*> args,
                         int repetitions) {
  std::string reps = "--benchmark_repetitions=" + std::to_string(repetitions);
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {reps.data(), aggregates});
  fresh::RecordReporter reporter(records);
  const int status = RunSelected(args, reporter);
  return status == 0 && reporter.Written() ? 0 : 1;
}

// --- The parent -----------------------------------------------------------

struct FreshSelection {
  // The full names of the selected benchmarks, in order of registration.
  std::vector<std::string> names;
  // The arguments each child is given: all but the filter and the listing.
  std::vector<std::string> passed_on;
  bool list_only = false;  // --benchmark_list_tests
  bool ok = true;          // false: bad arguments
};

// Reads the command line (argv[0] is the program) and lists the registered
// benchmarks it selects. --benchmark_out is left out: the children would
// each write over the file.
inline FreshSelection SelectFresh(int argc, char** argv) {
  FreshSelection selection;
  std::vector<std::string> own;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--benchmark_out")) {
      std::fprintf(stderr, "%s is not supported here; left out\n", argv[i]);
    } else if (arg.starts_with("--benchmark_list_tests")) {
      selection.list_only = !arg.ends_with("=false") && !arg.ends_with("=0");
    } else if (arg.starts_with("--benchmark_filter")) {
      own.push_back(arg);
    } else {
      own.push_back(arg);
      selection.passed_on.push_back(arg);
    }
  }
  own.push_back("--benchmark_list_tests=true");
  // The program's name stays argv[0]: Google Benchmark keeps the pointer.
  std::vector<char*> args = {argv[0]};
  for (std::string& arg : own) args.push_back(arg.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    selection.ok = false;
    return selection;
  }
  benchmark::ConsoleReporter lister;
  std::ostringstream listed;
  lister.SetOutputStream(&listed);
  benchmark::RunSpecifiedBenchmarks(&lister);
  std::istringstream lines(listed.str());
  std::string name;
  while (std::getline(lines, name)) {
    if (!name.empty()) selection.names.push_back(name);
  }
  return selection;
}

// Runs each selected benchmark in a fresh process, one after the other,
// with `extra` after the records file, and reports the runs to `reporter`
// under one context. Returns false if any child failed.
inline bool RunEachFresh(const FreshSelection& selection,
                         const std::vector<std::string>& extra,
                         benchmark::BenchmarkReporter& reporter) {
  if (selection.names.empty()) return true;  // Google Benchmark said so
  // The width Google Benchmark gives the names: the longest, with room for
  // the longest aggregate suffix ("_median", "_stddev").
  size_t width = 10;
  for (const std::string& name : selection.names)
    width = std::max(width, name.size());
  benchmark::BenchmarkReporter::Context context;
  context.name_field_width = width + 1 + 6;
  if (!reporter.ReportContext(context)) return false;
  const std::string records = WorkDir() + "/fresh_child.runs";
  bool ok = true;
  for (const std::string& name : selection.names) {
    std::vector<std::string> args = {"/proc/self/exe", kFreshChildFlag,
                                     records};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), selection.passed_on.begin(),
                selection.passed_on.end());
    args.push_back("--benchmark_filter=^" + fresh::QuoteRegex(name) + "$");
    std::error_code ec;
    fs::remove(records, ec);
    std::vector<fresh::Run> runs;
    bool ran = SpawnAndWait(args);
    if (ran) {
      try {
        runs = fresh::ReadRuns(records);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ran = false;
      }
    }
    if (!ran || runs.empty()) {
      std::fprintf(stderr, "benchmark failed in its own process: %s\n",
                   name.c_str());
      ok = false;
      continue;
    }
    reporter.ReportRuns(runs);
    std::cout.flush();
    std::fflush(stdout);
  }
  reporter.Finalize();
  return ok;
}

}  // namespace bench

#endif  // MORVIX_BENCH_FRESH_PROCESS_H_
