// Extraction results and review records written and read from many threads
// on one document (also run under ThreadSanitizer by scripts/test).
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host.h"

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
                doc, ("{\"message\":\"" + uuid + "\",\"open\":true}").c_str()) !=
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

}  // namespace
