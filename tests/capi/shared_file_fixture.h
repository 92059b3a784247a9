// The fixture of the tests of two documents opened in place on one saved
// file, as two connections to it (two processes would be the same).
#ifndef MORVIX_TESTS_CAPI_SHARED_FILE_FIXTURE_H_
#define MORVIX_TESTS_CAPI_SHARED_FILE_FIXTURE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "saved_document.h"

namespace host {

// Puts the saved file at `path` (not open in the library) in `journal_mode`.
inline void SetJournalMode(const std::string& path, const char* journal_mode) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string mode = std::string("PRAGMA journal_mode = ") + journal_mode;
  EXPECT_EQ(sqlite3_exec(db, mode.c_str(), nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
}

// Two documents opened in place on one saved file, with their root handles.
class SharedFile : public ::testing::Test {
 protected:
  // Saves a new document, puts the file in `journal_mode` and opens it twice
  // in place.
  void OpenTwice(const char* journal_mode) {
    ClearError();
    path_ = dir_.File("shared.mrvx");
    const uint64_t doc = CreateDocument(nullptr);
    ASSERT_NE(doc, 0u) << host::Last().message;
    ASSERT_EQ(SaveDocument(doc, path_.c_str()), 0) << host::Last().message;
    ASSERT_EQ(CloseDocument(doc), 0);
    ASSERT_NO_FATAL_FAILURE(SetJournalMode(path_, journal_mode));
    for (int i = 0; i < 2; ++i) {
      docs_[i] = OpenDocument(path_.c_str(), 0, 0, 0);
      ASSERT_NE(docs_[i], 0u) << host::Last().message;
      roots_[i] = GetDocumentContentNode(docs_[i]);
      ASSERT_NE(roots_[i], 0u) << host::Last().message;
    }
  }
  void TearDown() override {
    for (int i = 0; i < 2; ++i) {
      FreeHandle(roots_[i]);
      if (docs_[i] != 0) {
        EXPECT_EQ(CloseDocument(docs_[i]), 0);
      }
    }
    ClearError();
  }

  // Runs body(0, failed) and body(1, failed) together, one thread per
  // document; `failed()` notes the last error of a call that failed. The
  // messages noted.
  template <typename Body>
  std::vector<std::string> OnBothDocuments(Body body) {
    std::atomic<int> ready{0};
    std::vector<std::string> failures[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        body(t, [&] { failures[t].push_back(host::Last().message); });
      });
    }
    for (auto& thread : threads) thread.join();
    failures[0].insert(failures[0].end(), failures[1].begin(),
                       failures[1].end());
    return failures[0];
  }

  // Adds `each` children under the root at `index` (-1: after the last) on
  // both documents at once; the messages of the calls that failed.
  std::vector<std::string> AddOnBothDocuments(int each, int index) {
    return OnBothDocuments([&](int t, auto failed) {
      for (int i = 0; i < each; ++i) {
        const std::string text = std::to_string(t) + ":" + std::to_string(i);
        const uint64_t child =
            AddChildContent(roots_[t], "line", text.c_str(), index);
        if (child == 0) failed();
        FreeHandle(child);
      }
    });
  }

  // The indexes of the root's children as the file holds them, read through
  // a third document, in child order.
  std::vector<int> StoredChildIndexes() {
    const uint64_t doc = OpenDocument(path_.c_str(), 1, 0, 0);
    EXPECT_NE(doc, 0u) << host::Last().message;
    const uint64_t root = GetDocumentContentNode(doc);
    int count = 0;
    std::vector<int> indexes;
    for (uint64_t child : TakeArray(GetNodeChildren(root, &count), count)) {
      indexes.push_back(GetNodeIndex(child));
      FreeHandle(child);
    }
    FreeHandle(root);
    EXPECT_EQ(CloseDocument(doc), 0);
    return indexes;
  }

  // 0, 1, ..., n - 1.
  static std::vector<int> Sequence(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i) out.push_back(i);
    return out;
  }

  host::ScratchDir dir_;
  std::string path_;
  uint64_t docs_[2] = {0, 0};
  uint64_t roots_[2] = {0, 0};
};

}  // namespace host

#endif  // MORVIX_TESTS_CAPI_SHARED_FILE_FIXTURE_H_
