// A stress run of the C interface: eight threads on a few documents at once,
// mixing creation, editing, tagging, lookups, selection, extraction, saving,
// bytes, closing and freeing handles of every kind, with documents closed or
// released and replaced under the other threads' feet. Calls on a document
// another thread closed fail cleanly, with one of a few known messages; at
// the end every saved file opens and passes SQLite's integrity check, no
// handle or temporary file is left, and (outside the sanitizers, which
// replace the allocator) the heap in use comes back to where a warm-up round
// left it. Runs under ThreadSanitizer too (scripts/test).
#include <dirent.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "saved_document.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVIX_STRESS_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MORVIX_STRESS_UNDER_SANITIZER 1
#endif
#endif

namespace {

using host::Take;
using host::TakeArray;

constexpr int kStressThreads = 8;
#ifdef MORVIX_STRESS_UNDER_SANITIZER
constexpr int kOperationsPerThread = 30;
#else
constexpr int kOperationsPerThread = 120;
#endif
constexpr size_t kDocuments = 3;

constexpr char kStressTaxonomy[] = R"json({
  "Ref": "sx", "Name": "Stress",
  "Taxons": [
    {"Name": "invoice", "Group": true, "Enabled": true, "Children": [
      {"Name": "total", "TaxonType": "NUMBER", "Enabled": true,
       "ValidationRules": [{"ruleFormula": "{total} > 20",
                            "messageFormula": "\"too small\""}]},
      {"Name": "net", "TaxonType": "NUMBER", "Enabled": true,
       "ValuePath": "FORMULA", "SemanticDefinition": "{total} - 2"},
      {"Name": "count", "TaxonType": "NUMBER", "Enabled": true,
       "ValuePath": "EXPRESSION", "Expression": "1 + 2"}
    ]}
  ]
})json";

// Failures a step may meet: a call on a document another thread closed or
// released meanwhile (or on the document's own freed handle), and a tag
// name looked up on a fresh document that has none. Any other is a fault.
bool ExpectedFailure(const std::string& message) {
  for (const char* known :
       {"invalid document handle", "document is closed", "database is closed",
        "failed to get tags by name: sql: no rows in result set"}) {
    if (message.find(known) != std::string::npos) return true;
  }
  return false;
}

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

  // The per-thread state a step works with.
  struct Worker {
    int thread = 0;
    std::minstd_rand rng;
    // An engine kept across steps: its document may be closed meanwhile,
    // after which its runs fail.
    uint64_t engine = 0;
  };

  // One step of a worker on the document in `slot`; the step's text is
  // unique in the test.
  void Step(Worker& w, const std::string& text, std::atomic<uint64_t>& slot) {
    const uint64_t doc = slot.load();
    switch (w.rng() % 12) {
      case 0:
      case 1:
      case 2: {  // edit and tag
        const uint64_t root = GetDocumentContentNode(doc);
        const uint64_t child = AddChildContent(root, "line", text.c_str(), -1);
        (void)SetNodeContent(child, (text + " changed").c_str());
        (void)AddTag(child, R"({"name":"total","value":"12"})");
        (void)TagNode(child, w.rng() % 2 ? "invoice/total" : "invoice/other",
                      R"({"value":"30","group_uuid":"g"})");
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
      case 5:
      case 6: {  // select
        int count = 0;
        std::vector<uint64_t> nodes =
            TakeArray(DocumentSelect(doc, "//line[hasTag('total')]", nullptr,
                                     static_cast<int>(w.rng() % 2), &count),
                      count);
        if (!nodes.empty()) {
          if (NodeMatches(nodes[0], "^l.ne$") == 0) {
            std::lock_guard<std::mutex> lock(mu_);
            ++unexpected_["selected a node that is not a line"];
          }
          host::FreeAll(
              TakeArray(SelectNodes(nodes[0], "..//line[contentRegex($re)]",
                                    R"({"re":"changed$"})", &count),
                        count));
          FreeHandle(SelectSingleNode(nodes[0], "..", "{}"));
        }
        host::FreeAll(nodes);
        FreeHandle(DocumentSelectFirst(doc, "//line", nullptr));
        break;
      }
      case 7:
      case 8: {  // extract with a new engine, or the kept one
        const uint64_t taxonomy = LoadTaxonomy(kStressTaxonomy);
        const std::string json = Take(GetTaxonomyJSON(taxonomy));
        (w.rng() % 2 ? FreeTaxonomy : FreeHandle)(taxonomy);
        const uint64_t engine =
            CreateExtractionEngine(doc, ("[" + json + "]").c_str());
        (void)ProcessAndSaveExtraction(engine);
        FreeString(GetContentExceptions(engine));
        FreeString(GetDocumentTaxonValidations(engine));
        FreeString(DocumentGetDataObjects(doc));
        FreeString(GetAllDataExceptions(doc));
        if (w.engine == 0) {
          w.engine = engine;
        } else {
          (void)ProcessAndSaveExtraction(w.engine);
          (w.rng() % 2 ? FreeExtractionEngine : FreeHandle)(engine);
        }
        break;
      }
      case 9: {  // a copy through bytes
        int length = 0;
        void* bytes = GetDocumentBytes(doc, &length);
        if (bytes != nullptr) {
          const uint64_t copy =
              OpenDocumentFromBytes(bytes, length, w.rng() % 2);
          FreeBytes(bytes);
          const uint64_t root = GetDocumentContentNode(copy);
          (void)GetNodeChildCount(root);
          FreeHandle(root);
          (void)CloseDocument(copy);
        }
        break;
      }
      case 10: {  // save
        const std::string path = scratch_.File("saved-" + text + ".mrvx");
        if (SaveDocument(doc, path.c_str()) == 0) {
          std::lock_guard<std::mutex> lock(mu_);
          saved_.push_back(path);
        }
        break;
      }
      case 11: {  // put a new document in its place; close or free the old
        const uint64_t fresh = CreateDocument(nullptr);
        const uint64_t old = slot.exchange(fresh);
        if (w.rng() % 2) {
          (void)CloseDocument(old);
        } else {
          FreeHandle(old);  // closes once the last node handle goes
        }
        break;
      }
    }
    const host::LastError e = host::Last();
    if (e.code != 0 && !ExpectedFailure(e.message)) {
      std::lock_guard<std::mutex> lock(mu_);
      ++unexpected_[e.message];
    }
    ClearError();
  }

  // Eight threads on three documents, then every document closed and every
  // saved file checked (and removed, so that rounds can follow).
  void Round(int round, int operations = kOperationsPerThread) {
    const int handles_before = host::ActiveHandles();
    std::array<std::atomic<uint64_t>, kDocuments> docs;
    for (auto& d : docs) {
      d = CreateDocument(nullptr);
      ASSERT_NE(d.load(), 0u);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kStressThreads; ++t) {
      threads.emplace_back([&, t] {
        Worker w{.thread = t,
                 .rng = std::minstd_rand(static_cast<unsigned>(t + 1))};
        for (int i = 0; i < operations; ++i) {
          const std::string text = std::to_string(round) + "-" +
                                   std::to_string(t) + "-" + std::to_string(i);
          Step(w, text, docs[w.rng() % kDocuments]);
        }
        FreeExtractionEngine(w.engine);
      });
    }
    for (auto& th : threads) th.join();
    for (auto& d : docs) EXPECT_EQ(CloseDocument(d.load()), 0);
    EXPECT_EQ(unexpected_, (std::map<std::string, int>{}));
    unexpected_.clear();

    EXPECT_FALSE(saved_.empty());
    for (const std::string& path : saved_) {
      const uint64_t doc = OpenDocument(path.c_str(), 1, 0, 0);
      EXPECT_NE(doc, 0u) << path << ": " << host::Last().message;
      EXPECT_EQ(CloseDocument(doc), 0);
      EXPECT_EQ(IntegrityCheck(path), "ok") << path;
      unlink(path.c_str());
    }
    saved_.clear();
    EXPECT_EQ(host::ActiveHandles(), handles_before);
    EXPECT_EQ(FileNames(scratch_.File("tmp")), std::vector<std::string>{});
    EXPECT_EQ(FileNames(scratch_.File("")), std::vector<std::string>{"tmp"});
  }

  host::ScratchDir scratch_;
  std::string old_tmpdir_;
  std::mutex mu_;
  std::vector<std::string> saved_;
  std::map<std::string, int> unexpected_;  // failure message -> times
};

TEST_F(StressConcurrencyTest, EightThreadsOnSeveralDocuments) { Round(0); }

// Memory the rounds take comes back: after two warm-up rounds have filled
// the process-wide caches and grown the handle and error tables to their
// working size, two more rounds leave the heap in use (glibc's count of
// allocated bytes) where the warm-up left it, give or take a small
// allowance (about 8 KiB moves here). A leak of a couple of dozen bytes per
// step on average exceeds it.
TEST_F(StressConcurrencyTest, MemoryComesBackAfterRounds) {
#ifdef MORVIX_STRESS_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizer's allocator does not report mallinfo2";
#else
  constexpr int kRounds = 2;
  constexpr int kOperations = 80;
  constexpr size_t kAllowance = 32 * 1024;
  Round(0);
  Round(1, kOperations);
  const size_t warm = mallinfo2().uordblks;
  for (int r = 2; r < 2 + kRounds; ++r) Round(r, kOperations);
  const size_t after = mallinfo2().uordblks;
  EXPECT_LE(after, warm + kAllowance)
      << "in use after warm-up " << warm << " bytes, after " << kRounds
      << " more rounds " << after << " bytes";
#endif
}

}  // namespace
