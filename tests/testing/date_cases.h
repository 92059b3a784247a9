// The public table of date texts that the tolerant readers are measured
// against: one case a line (id, input, expected instant in UTC or "ERROR",
// zone the original read it in, group, and whether our readers promise it:
// "yes", "open" or "no"). The table lives outside the repository; it is
// found through MORVIX_DATEPARSE_CASES (environment), else the path the
// build gives (the CMake cache entry of the same name).
#ifndef MORVIX_TESTS_TESTING_DATE_CASES_H_
#define MORVIX_TESTS_TESTING_DATE_CASES_H_

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#ifndef MORVIX_DATEPARSE_CASES_DEFAULT
#error "MORVIX_DATEPARSE_CASES_DEFAULT must name the date case table"
#endif

namespace morvix::testkit {

struct DateCase {
  std::string id;
  std::string input;
  std::string expected;  // "2014-04-02 04:08:09.123 +0000 UTC" or "ERROR"
  std::string zone;      // empty, or the zone the case is read in
  std::string group;
  std::string promise;  // "yes", "open" or "no"

  bool MustFail() const { return expected == "ERROR"; }
};

inline std::string DateCasesPath() {
  const char* env = std::getenv("MORVIX_DATEPARSE_CASES");
  return env != nullptr && *env != '\0' ? env : MORVIX_DATEPARSE_CASES_DEFAULT;
}

// The cases of the table; nothing when it cannot be opened. Lines starting
// with "#" are comments; the input keeps its spaces.
inline std::optional<std::vector<DateCase>> ReadDateCases(
    const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::vector<DateCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() != 6) continue;
    cases.push_back(
        {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
  }
  return cases;
}

}  // namespace morvix::testkit

#endif  // MORVIX_TESTS_TESTING_DATE_CASES_H_
