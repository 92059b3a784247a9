// Documents on real files, each test in a temporary directory of its own that
// also serves as TMPDIR, so leftover temporary files can be seen.
#ifndef MORVIX_TESTS_SERVICE_LIFECYCLE_FIXTURE_H_
#define MORVIX_TESTS_SERVICE_LIFECYCLE_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/document.h"
#include "service/document_service.h"

namespace morvix::testing {

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = std::filesystem::temp_directory_path() / "lifecycleXXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base;
    tmp_ = dir_ + "/tmp";
    std::filesystem::create_directory(tmp_);
    const char* old = getenv("TMPDIR");
    old_tmpdir_ = old ? old : "";
    had_tmpdir_ = old != nullptr;
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(dir_);
  }

  // Names of the files in TMPDIR.
  std::vector<std::string> TempFiles() const {
    return ListDir(tmp_);
  }
  static std::vector<std::string> ListDir(const std::string& tmp_) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_)) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  service::DocumentService service_;
  std::string dir_;
  std::string tmp_;

 private:
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

}  // namespace morvix::testing

#endif  // MORVIX_TESTS_SERVICE_LIFECYCLE_FIXTURE_H_
