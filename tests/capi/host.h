// Helpers for tests that drive the library as a host does: only through
// morvix.h, freeing everything it hands out.
#ifndef MORVIX_TESTS_CAPI_HOST_H_
#define MORVIX_TESTS_CAPI_HOST_H_

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "morvix/morvix.h"

namespace host {

// The text, freed; "<null>" for NULL.
inline std::string Take(char* s) {
  std::string out = s == nullptr ? "<null>" : s;
  FreeString(s);
  return out;
}

struct LastError {
  int code;
  std::string message;
};

inline LastError Last() {
  return {MorvixGetLastError(), Take(MorvixGetLastErrorMessage())};
}

// The handles of a handle array, the array freed (the handles stay). The
// count is taken by reference so that it is read after the call that fills
// it, whatever the order in which arguments are evaluated.
inline std::vector<uint64_t> TakeArray(uint64_t* array, const int& count) {
  std::vector<uint64_t> out;
  if (array != nullptr) out.assign(array, array + count);
  FreeHandleArray(array);
  return out;
}

inline void FreeAll(const std::vector<uint64_t>& handles) {
  for (uint64_t h : handles) FreeHandle(h);
}

// "<content>:<index>" of each child as stored, in child order.
inline std::vector<std::string> ChildTexts(uint64_t parent) {
  int n = 0;
  std::vector<std::string> out;
  for (uint64_t h : TakeArray(GetNodeChildren(parent, &n), n)) {
    out.push_back(Take(GetNodeContent(h)) + ":" +
                  std::to_string(GetNodeIndex(h)));
    FreeHandle(h);
  }
  return out;
}

// "type:content" of each node below `node`, the node included,, with its confidence, depth
// first; the node handles are freed.
inline std::string NodeTree(uint64_t node) {
  std::string out = Take(GetNodeType(node)) + ":" + Take(GetNodeContent(node));
  if (HasNodeConfidence(node) == 1) {
    out += "@" + std::to_string(GetNodeConfidence(node)).substr(0, 4);
  }
  int count = 0;
  uint64_t* children = GetNodeChildren(node, &count);
  const std::vector<uint64_t> list = TakeArray(children, count);
  if (!list.empty()) {
    out += "(";
    for (size_t i = 0; i < list.size(); ++i) {
      out += (i > 0 ? "," : "") + NodeTree(list[i]);
    }
    out += ")";
  }
  FreeHandle(node);
  return out;
}

// "activeHandles" of GetMemoryStats: entries of every kind.
inline int ActiveHandles() {
  const std::string stats = Take(GetMemoryStats());
  return std::stoi(stats.substr(stats.find(':') + 1));
}

// Expects the calling thread's last error to be `message` with `code`, then
// clears it.
#define EXPECT_LAST_ERROR(code_, message_)       \
  do {                                           \
    const ::host::LastError e_ = ::host::Last(); \
    EXPECT_EQ(e_.code, (code_)) << e_.message;   \
    EXPECT_EQ(e_.message, (message_));           \
    ClearError();                                \
  } while (0)

// As EXPECT_LAST_ERROR, for a message that begins with `prefix`.
#define EXPECT_LAST_ERROR_PREFIX(code_, prefix_)                 \
  do {                                                           \
    const ::host::LastError e_ = ::host::Last();                 \
    EXPECT_EQ(e_.code, (code_)) << e_.message;                   \
    EXPECT_EQ(e_.message.rfind((prefix_), 0), 0u) << e_.message; \
    ClearError();                                                \
  } while (0)

#define EXPECT_NO_LAST_ERROR()                   \
  do {                                           \
    const ::host::LastError e_ = ::host::Last(); \
    EXPECT_EQ(e_.code, 0) << e_.message;         \
  } while (0)

// A test in a directory of its own, which is also $TMPDIR meanwhile, so the
// temporary files the library makes can be counted.
class OwnTmpdirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && *base ? base : "/tmp") + "/hostXXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    old_tmpdir_ = base != nullptr ? base : "";
    setenv("TMPDIR", dir_.c_str(), 1);
    ClearError();
  }
  void TearDown() override {
    setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    std::system(("rm -rf '" + dir_ + "'").c_str());
    ClearError();
  }

  // The number of "mrvx_*" files in the directory.
  int TempFiles() const {
    int n = 0;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, "mrvx_", 5) == 0) ++n;
      }
      closedir(d);
    }
    return n;
  }

  std::string dir_;
  std::string old_tmpdir_;
};

// A new empty document per test, closed at the end; `root` is a handle of
// its root node.
class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearError();
    handles_before_ = ActiveHandles();
    doc_ = CreateDocument(nullptr);
    ASSERT_NE(doc_, 0u) << Last().message;
    root_ = GetDocumentContentNode(doc_);
    ASSERT_NE(root_, 0u) << Last().message;
  }
  void TearDown() override {
    FreeAll(owned_);
    FreeHandle(root_);
    if (doc_ != 0) CloseDocument(doc_);
    ClearError();
    // Every handle a test was given has been freed.
    EXPECT_EQ(ActiveHandles(), handles_before_);
  }
  // Remembers a handle to free at the end.
  uint64_t Own(uint64_t h) {
    owned_.push_back(h);
    return h;
  }
  // A stored child of `parent` with content and index (-1: after the last).
  uint64_t Child(uint64_t parent, const char* type, const char* content,
                 int index = -1) {
    const uint64_t h = AddChildContent(parent, type, content, index);
    EXPECT_NE(h, 0u) << Last().message;
    return Own(h);
  }

  int handles_before_ = 0;
  uint64_t doc_ = 0;
  uint64_t root_ = 0;
  std::vector<uint64_t> owned_;
};

}  // namespace host

#endif  // MORVIX_TESTS_CAPI_HOST_H_
