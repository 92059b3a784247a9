// Review records from several threads at once (also run under
// ThreadSanitizer): a read that stores a missing key, note creation and
// step replacement each stay one step.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host.h"

namespace {

using host::Take;

constexpr int kRecordThreads = 8;

// Runs body(i) on every thread at once. The threads spin on `go` until all are started, so that
// the calls overlap as much as possible.
template <typename Body>
void RunRecordThreads(Body body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kRecordThreads; ++i) {
    // `i` is copied because the loop changes it; `go` and `body` are references, so the joins must
    // come before the return.
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      body(i);
    });
  }
  go.store(true);
  for (auto& t : threads) t.join();
}

class RecordConcurrencyTest : public host::DocumentTest {};

// Each thread reads the same missing key: it is stored once.
TEST_F(RecordConcurrencyTest, MissingExternalDataKeyIsStoredOnce) {
  std::atomic<int> bad{0};
  RunRecordThreads([&](int) {
    if (Take(GetExternalData(doc_, "shared")) != "{}") ++bad;
  });
  EXPECT_EQ(bad.load(), 0);
  // The read itself stores the missing key, so eight racing reads must leave one entry.
  EXPECT_EQ(Take(GetExternalDataKeys(doc_)), R"(["shared"])");
}

TEST_F(RecordConcurrencyTest, NotesAndStepsFromManyThreads) {
  std::atomic<int> bad{0};
  RunRecordThreads([&](int t) {
    for (int i = 0; i < 20; ++i) {
      // Thread and round make each uuid unique, such as "3-17", so no create may fail.
      const std::string note = R"({"content":"c","noteType":"T","uuid":")" +
                               std::to_string(t) + "-" + std::to_string(i) +
                               R"("})";
      if (DocumentCreateNote(doc_, note.c_str()) == 0) ++bad;
      const std::string steps = R"([{"uuid":"a","name":")" + std::to_string(t) +
                                R"("},{"uuid":"b","name":"x"}])";
      if (SetDocumentProcessingSteps(doc_, steps.c_str()) != 1) ++bad;
      // Every replacement holds two steps, so an empty list would mean a read between removal and
      // insertion.
      if (Take(GetDocumentProcessingSteps(doc_)) == "[]") ++bad;
    }
  });
  EXPECT_EQ(bad.load(), 0);
  const std::string notes = Take(DocumentGetNotesByType(doc_, "T"));
  int count = 0;
  // The opening quote keeps "uuid" from matching; 8 threads times 20 notes gives 160.
  for (size_t at = notes.find("\"id\""); at != std::string::npos;
       at = notes.find("\"id\"", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, kRecordThreads * 20);
  const std::string steps = Take(GetDocumentProcessingSteps(doc_));
  EXPECT_NE(steps.find(R"("uuid":"b")"), std::string::npos) << steps;
}

}  // namespace
