// Documents saved to a scratch directory and opened again, and SQL run on a
// saved file with the sqlite3 shell (as a file from elsewhere would arrive).
#ifndef MORVIX_TESTS_CAPI_SAVED_DOCUMENT_H_
#define MORVIX_TESTS_CAPI_SAVED_DOCUMENT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host.h"

namespace host {

// A directory of its own for one test, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") +
                       "/recordsXXXXXX";
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~ScratchDir() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Saves the document to `path`, closes it and opens the file again; the new
// document handle (0 after failing the test).
inline uint64_t SaveCloseReopen(uint64_t doc, const std::string& path) {
  EXPECT_EQ(SaveDocument(doc, path.c_str()), 0) << Last().message;
  EXPECT_EQ(CloseDocument(doc), 0) << Last().message;
  const uint64_t reopened = OpenDocument(path.c_str(), 1, 0, 0);
  EXPECT_NE(reopened, 0u) << Last().message;
  return reopened;
}

// Runs a SQL script on the document file at `path` (not open in the
// library) with the sqlite3 shell.
inline void RunSql(const std::string& path, const std::string& sql) {
  const std::string script = path + ".sql";
  {
    std::ofstream out(script);
    out << sql;
  }
  const std::string command = "sqlite3 -bail '" + path + "' < '" + script + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << sql;
  std::remove(script.c_str());
}

}  // namespace host

#endif  // MORVIX_TESTS_CAPI_SAVED_DOCUMENT_H_
