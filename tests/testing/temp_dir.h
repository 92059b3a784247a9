// A fresh directory under $TMPDIR for one test, removed with everything in it
// when the object goes; optionally made the process's TMPDIR meanwhile, so
// that temporary files the library leaves behind can be seen.
#ifndef MORVIX_TESTS_TESTING_TEMP_DIR_H_
#define MORVIX_TESTS_TESTING_TEMP_DIR_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvix::testkit {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // `path()` + "/" + name.
  std::string Path(std::string_view name) const;
  // The names of the entries of `dir` (default: this directory).
  std::vector<std::string> List(std::string_view sub = {}) const;

 private:
  std::string path_;
};

// Points TMPDIR at a directory for its lifetime, then restores the old value.
class ScopedTmpdir {
 public:
  explicit ScopedTmpdir(const std::string& dir);
  ~ScopedTmpdir();
  ScopedTmpdir(const ScopedTmpdir&) = delete;
  ScopedTmpdir& operator=(const ScopedTmpdir&) = delete;

 private:
  std::optional<std::string> old_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFileText(const std::string& path);

}  // namespace morvix::testkit

#endif  // MORVIX_TESTS_TESTING_TEMP_DIR_H_
