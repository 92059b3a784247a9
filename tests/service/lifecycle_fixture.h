// Documents on real files, each test in a temporary directory of its own that
// also serves as TMPDIR, so leftover temporary files can be seen.
#ifndef MORVIX_TESTS_SERVICE_LIFECYCLE_FIXTURE_H_
#define MORVIX_TESTS_SERVICE_LIFECYCLE_FIXTURE_H_

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/document.h"
#include "service/document_service.h"
#include "testing/temp_dir.h"

namespace morvix::testkit {

class LifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(tmp_);
    tmpdir_ = std::make_unique<ScopedTmpdir>(tmp_);
  }
  void TearDown() override { tmpdir_.reset(); }

  // Names of the files in TMPDIR.
  std::vector<std::string> TempFiles() const { return dir_holder_.List("tmp"); }
  std::string Path(const std::string& name) const {
    return dir_holder_.Path(name);
  }
  static std::string ReadFile(const std::string& path) {
    return ReadFileText(path);
  }

  service::DocumentService service_;
  TempDir dir_holder_;
  const std::string dir_ = dir_holder_.path();
  const std::string tmp_ = dir_ + "/tmp";

 private:
  std::unique_ptr<ScopedTmpdir> tmpdir_;
};

}  // namespace morvix::testkit

#endif  // MORVIX_TESTS_SERVICE_LIFECYCLE_FIXTURE_H_
