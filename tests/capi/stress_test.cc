// A stress run of the C interface: eight threads on a few documents at once,
// mixing creation, editing, tagging, lookups, saving, bytes, closing and
// freeing handles, with documents closed and replaced under the other
// threads' feet. Calls on a document another thread closed fail cleanly; at
// the end every saved file opens and passes SQLite's integrity check, and no
// handle or temporary file is left. Runs under ThreadSanitizer too
// (scripts/test).
#include <dirent.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;
using host::TakeArray;

constexpr int kStressThreads = 8;
constexpr int kOperationsPerThread = 120;
constexpr size_t kDocuments = 3;

std::string IntegrityCheck(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return out;
}

std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

class StressConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    old_tmpdir_ = tmp != nullptr ? tmp : "";
    ASSERT_NE(scratch_.File(""), "/");
    // Temporary copies the library makes land here, where the test can see
    // that none is left.
    setenv("TMPDIR", scratch_.File("tmp").c_str(), 1);
    ASSERT_EQ(mkdir(scratch_.File("tmp").c_str(), 0700), 0);
  }
  void TearDown() override { setenv("TMPDIR", old_tmpdir_.c_str(), 1); }

  // One step of thread `t` on the document in `slot`.
  void Step(int t, int i, std::minstd_rand& rng, std::atomic<uint64_t>& slot) {
    const uint64_t doc = slot.load();
    const std::string text = std::to_string(t) + ":" + std::to_string(i);
    switch (rng() % 8) {
      case 0:
      case 1:
      case 2: {  // edit and tag
        const uint64_t root = GetDocumentContentNode(doc);
        const uint64_t child = AddChildContent(root, "line", text.c_str(), -1);
        (void)SetNodeContent(child, (text + " changed").c_str());
        (void)AddTag(child, R"({"name":"total","value":"12"})");
        FreeString(AddNodeFeature(child, "layout", "kind", R"("x")", 1, 0));
        (void)SetDocumentMetadata(doc, "k", R"({"n":1})");
        FreeHandle(child);
        FreeHandle(root);
        break;
      }
      case 3: {  // read the tree
        const uint64_t root = GetDocumentContentNode(doc);
        int count = 0;
        std::vector<uint64_t> nodes =
            TakeArray(GetNodeDescendants(root, &count), count);
        for (size_t n = 0; n < nodes.size() && n < 5; ++n) {
          FreeString(GetNodeTags(nodes[n]));
          FreeString(GetNodeContent(nodes[n]));
        }
        host::FreeAll(nodes);
        FreeHandle(root);
        break;
      }
      case 4: {  // look up by tag and type
        int count = 0;
        host::FreeAll(
            TakeArray(GetTaggedNodesByTagUUID(doc, "none", &count), count));
        FreeString(GetTagsByName(doc, "total"));
        FreeString(GetNodeTypesWithCounts(doc));
        FreeString(GetDocumentStatistics(doc));
        break;
      }
      case 5: {  // a copy through bytes
        int length = 0;
        void* bytes = GetDocumentBytes(doc, &length);
        if (bytes != nullptr) {
          const uint64_t copy = OpenDocumentFromBytes(bytes, length, i % 2);
          FreeBytes(bytes);
          const uint64_t root = GetDocumentContentNode(copy);
          (void)GetNodeChildCount(root);
          FreeHandle(root);
          (void)CloseDocument(copy);
        }
        break;
      }
      case 6: {  // save
        const std::string path = scratch_.File("saved-" + text + ".mrvx");
        if (SaveDocument(doc, path.c_str()) == 0) {
          std::lock_guard<std::mutex> lock(mu_);
          saved_.push_back(path);
        }
        break;
      }
      case 7: {  // close it under the others and put a new one in its place
        const uint64_t fresh = CreateDocument(nullptr);
        const uint64_t old = slot.exchange(fresh);
        (void)CloseDocument(old);
        break;
      }
    }
    ClearError();
  }

  host::ScratchDir scratch_;
  std::string old_tmpdir_;
  std::mutex mu_;
  std::vector<std::string> saved_;
};

TEST_F(StressConcurrencyTest, EightThreadsOnSeveralDocuments) {
  const int handles_before = host::ActiveHandles();
  std::array<std::atomic<uint64_t>, kDocuments> docs;
  for (auto& d : docs) {
    d = CreateDocument(nullptr);
    ASSERT_NE(d.load(), 0u);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kStressThreads; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand rng(static_cast<unsigned>(t + 1));
      for (int i = 0; i < kOperationsPerThread; ++i) {
        Step(t, i, rng, docs[rng() % kDocuments]);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (auto& d : docs) EXPECT_EQ(CloseDocument(d.load()), 0);

  EXPECT_FALSE(saved_.empty());
  for (const std::string& path : saved_) {
    const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
    EXPECT_NE(doc, 0u) << path << ": " << host::Last().message;
    EXPECT_EQ(CloseDocument(doc), 0);
    EXPECT_EQ(IntegrityCheck(path), "ok") << path;
  }
  EXPECT_EQ(host::ActiveHandles(), handles_before);
  EXPECT_EQ(FileNames(scratch_.File("tmp")), std::vector<std::string>{});
  for (const std::string& name : FileNames(scratch_.File(""))) {
    EXPECT_TRUE(name == "tmp" || name.rfind("saved-", 0) == 0) << name;
  }
}

}  // namespace
