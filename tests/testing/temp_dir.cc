/*
 * Makes and removes per-test directories, and swaps the TMPDIR variable that a TempDir built later
 * reads.
 */
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace morvix::testkit {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  // An empty TMPDIR counts as unset; both give /tmp/morvix_test_XXXXXX.
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") +
                        "/morvix_test_XXXXXX";
  // mkdtemp rewrites the X's in place, so path_ is taken from pattern afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern;
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Passing ec keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Path(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

std::vector<std::string> TempDir::List(std::string_view sub) const {
  std::vector<std::string> names;
  std::error_code ec;
  const std::string dir = sub.empty() ? path_ : Path(sub);
  // A directory that cannot be opened yields no entries; the order is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename());
  }
  return names;
}

ScopedTmpdir::ScopedTmpdir(const std::string& dir) {
  // Copied before setenv can invalidate the pointer; nullopt means TMPDIR was unset, not empty.
  if (const char* old = getenv("TMPDIR")) old_ = old;
  setenv("TMPDIR", dir.c_str(), 1);
}

ScopedTmpdir::~ScopedTmpdir() {
  if (old_.has_value()) {
    setenv("TMPDIR", old_->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace morvix::testkit
