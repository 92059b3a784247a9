// The library exports exactly the functions its header declares.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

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

std::set<std::string> ExportedFunctions() {
  std::set<std::string> names;
  const std::string cmd =
      std::string("nm -D --defined-only '") + MORVIX_LIBRARY_PATH + "'";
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

TEST(SymbolsTest, ExportsEqualHeader) {
  const auto declared = HeaderFunctions();
  const auto exported = ExportedFunctions();
  ASSERT_GT(declared.size(), 50u);
  EXPECT_EQ(declared, exported);
}

}  // namespace
