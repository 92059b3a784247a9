// Extraction results and review records written and read from many threads
// on one document, and extraction engines run at once on one document (also
// run under ThreadSanitizer by scripts/test).
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;

int Count(const std::string& json, const std::string& key) {
  int n = 0;
  for (size_t at = json.find(key); at != std::string::npos;
       at = json.find(key, at + 1)) {
    ++n;
  }
  return n;
}

TEST(ExtractionConcurrencyTest, WritersAndReadersOnOneDocument) {
  const uint64_t doc = CreateDocument(nullptr);
  ASSERT_NE(doc, 0u);
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  std::atomic<int> bad{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) {
        const std::string uuid = std::to_string(t) + "-" + std::to_string(i);
        const std::string object = Take(DocumentCreateDataObject(
            doc, ("{\"uuid\":\"" + uuid + "\"}").c_str()));
        if (object == "<null>") ++bad;
        if (AddDocumentException(
                doc,
                ("{\"message\":\"" + uuid + "\",\"open\":true}").c_str()) !=
            1) {
          ++bad;
        }
        if (t % 2 == 0) {
          if (SetKnowledge(doc, ("[{\"uuid\":\"" + uuid + "\"}]").c_str()) !=
              1) {
            ++bad;
          }
        } else if (Take(GetKnowledge(doc)) == "<null>" ||
                   Take(GetOpenExceptions(doc)) == "<null>" ||
                   Take(DocumentGetDataObjects(doc)) == "<null>") {
          ++bad;
        }
      }
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0) << host::Last().message;
  EXPECT_EQ(Count(Take(DocumentGetDataObjects(doc)), "\"uuid\""),
            kThreads * kRounds);
  EXPECT_EQ(Count(Take(GetOpenExceptions(doc)), "\"open\":true"),
            kThreads * kRounds);
  EXPECT_EQ(Count(Take(GetKnowledge(doc)), "\"uuid\""), 1);
  EXPECT_EQ(CloseDocument(doc), 0);
}

// The refs of the taxonomies stored in the document file at `path`, in row
// order, each followed by a space.
std::string StoredTaxonomyRefs(const std::string& path) {
  sqlite3* db = nullptr;
  std::string refs = "<cannot read>";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
      SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT ref FROM mrvx_taxonomies ORDER BY id",
                           -1, &stmt, nullptr) == SQLITE_OK) {
      refs.clear();
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        refs += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        refs += ' ';
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return refs;
}

// Each run replaces the stored taxonomies with its engine's as one step:
// two engines run at once on one document leave one engine's set, never a
// mixture of both.
TEST(ExtractionConcurrencyTest, EnginesRunAtOnceStoreOneTaxonomySet) {
  host::ScratchDir dir;
  const std::string path = dir.File("engines.mrvx");
  const uint64_t doc = host::SaveCloseReopen(CreateDocument(nullptr), path);
  ASSERT_NE(doc, 0u);
  // In place: every run writes into the file, which is read between rounds.
  ASSERT_EQ(CloseDocument(doc), 0);
  const uint64_t in_place = OpenDocument(path.c_str(), 0, 0, 0);
  ASSERT_NE(in_place, 0u) << host::Last().message;
  const uint64_t engines[] = {
      CreateExtractionEngine(in_place, R"([{"Ref":"a1","Name":"A"},)"
                                       R"({"Ref":"a2","Name":"A"},)"
                                       R"({"Ref":"a3","Name":"A"}])"),
      CreateExtractionEngine(in_place, R"([{"Ref":"b1","Name":"B"},)"
                                       R"({"Ref":"b2","Name":"B"},)"
                                       R"({"Ref":"b3","Name":"B"}])")};
  ASSERT_NE(engines[0], 0u) << host::Last().message;
  ASSERT_NE(engines[1], 0u) << host::Last().message;
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (const uint64_t engine : engines) {
      threads.emplace_back([&, engine] {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        if (ProcessAndSaveExtraction(engine) != 0) ++failed;
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(failed.load(), 0) << host::Last().message;
    const std::string refs = StoredTaxonomyRefs(path);
    ASSERT_TRUE(refs == "a1 a2 a3 " || refs == "b1 b2 b3 ")
        << "round " << round << ": " << refs;
  }
  FreeExtractionEngine(engines[0]);
  FreeExtractionEngine(engines[1]);
  EXPECT_EQ(CloseDocument(in_place), 0);
}

}  // namespace
