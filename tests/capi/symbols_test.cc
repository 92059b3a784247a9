// The library exports exactly the functions its header declares, each under
// the version node of its major version, and reports the header's version.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "morvix/morvix.h"

namespace {

std::set<std::string> HeaderFunctions() {
  std::ifstream in(MORVIX_HEADER_PATH);
  std::set<std::string> names;
  const RE2 decl(R"(^MORVIX_API\s+[^(]*?\b([A-Za-z_][A-Za-z0-9_]*)\s*\()");
  std::string line, name;
  while (std::getline(in, line)) {
    if (RE2::PartialMatch(line, decl, &name)) names.insert(name);
  }
  return names;
}

// The defined functions of the library's dynamic symbol table, as
// "<name>@@<version node>" (or the bare name for a symbol without one).
std::set<std::string> ExportedFunctions() {
  std::set<std::string> names;
  const std::string cmd =
      std::string("nm -D --defined-only --with-symbol-versions '") +
      MORVIX_LIBRARY_PATH + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return names;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
    // "<address> <type> <name>"
    char type = 0;
    char name[400];
    if (std::sscanf(buf, "%*s %c %399s", &type, name) == 2 &&
        (type == 'T' || type == 'W')) {
      names.insert(name);
    }
  }
  pclose(pipe);
  return names;
}

TEST(SymbolsTest, ExportsEqualHeaderUnderOneVersionNode) {
  const std::string node = "@@MORVIX_" + std::to_string(MORVIX_VERSION_MAJOR);
  std::set<std::string> declared;
  for (const auto& name : HeaderFunctions()) declared.insert(name + node);
  ASSERT_GT(declared.size(), 50u);
  EXPECT_EQ(declared, ExportedFunctions());
}

TEST(SymbolsTest, LibraryVersionIsTheHeaders) {
  char* reported = GetLibraryVersion();
  ASSERT_NE(reported, nullptr);
  const std::string version = reported;
  FreeString(reported);
  const std::string header = std::to_string(MORVIX_VERSION_MAJOR) + "." +
                             std::to_string(MORVIX_VERSION_MINOR) + "." +
                             std::to_string(MORVIX_VERSION_PATCH) + "-";
  EXPECT_EQ(version.rfind(header, 0), 0u) << version;
}

}  // namespace
