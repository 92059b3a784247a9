// An extraction run stores one whole run: its taxonomies and its objects in
// one write of the file, which another run on another connection never
// comes between, and which a file held by another connection fails whole.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host.h"
#include "read_end_hook.h"
#include "shared_file_fixture.h"

namespace {

using host::Committer;
using host::ReadEndHook;

// Two taxonomies of one group each: E holds the three "e/x" values of the
// document, H its two "h/y" values.
constexpr char kE[] =
    R"([{"Ref": "e", "Name": "E", "Taxons": [{"Name": "e", "Group": true,
          "Enabled": true, "Children": [{"Name": "x", "Enabled": true}]}]}])";
constexpr char kH[] =
    R"([{"Ref": "h", "Name": "H", "Taxons": [{"Name": "h", "Group": true,
          "Enabled": true, "Children": [{"Name": "y", "Enabled": true}]}]}])";
constexpr char kRunOfE[] = "e | e e e";
constexpr char kRunOfH[] = "h | h h";

// The stored taxonomies' refs, "|", and the stored objects' paths, read
// from the file at `path` by a connection of its own.
std::string StoredRun(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    return "<cannot open>";
  }
  sqlite3_busy_timeout(db, 10000);
  auto column = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    std::string values;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      return std::string("<cannot read>");
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      if (!values.empty()) values += ' ';
      values += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return values;
  };
  // One read of both tables.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  out = column("SELECT ref FROM mrvx_taxonomies ORDER BY id") + " | " +
        column("SELECT path FROM mrvx_data_objects ORDER BY id");
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return out;
}

class ExtractionStoreTest : public host::SharedFile,
                            public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReadEndHook::Install());
    ASSERT_NO_FATAL_FAILURE(OpenTwice(GetParam()));
    const char* const tags[] = {"e/x", "e/x", "e/x", "h/y", "h/y"};
    for (int i = 0; i < 5; ++i) {
      const uint64_t word = AddChildContent(roots_[0], "word", "w", -1);
      const std::string group =
          R"({"group_uuid": "G)" + std::to_string(i) + "\"}";
      ASSERT_EQ(TagNode(word, tags[i], group.c_str()), 1)
          << host::Last().message;
      FreeHandle(word);
    }
    engines_[0] = CreateExtractionEngine(docs_[0], kE);
    engines_[1] = CreateExtractionEngine(docs_[1], kH);
    ASSERT_NE(engines_[0], 0u) << host::Last().message;
    ASSERT_NE(engines_[1], 0u) << host::Last().message;
  }
  void TearDown() override {
    ReadEndHook::Uninstall();
    FreeExtractionEngine(engines_[0]);
    FreeExtractionEngine(engines_[1]);
    SharedFile::TearDown();
  }

  uint64_t engines_[2] = {0, 0};
};

// The run of H on the second document goes at each place in turn where the
// run of E on the first lets go of the file: the file then holds one of the
// two runs whole, never H's taxonomy beside E's objects.
TEST_P(ExtractionStoreTest, AnotherRunNeverComesBetweenARunsStores) {
  Committer other_run([&](int) {
    EXPECT_EQ(ProcessAndSaveExtraction(engines_[1]), 2) << host::Last().message;
  });
  ReadEndHook::armed = std::this_thread::get_id();
  for (int place = 1;; ++place) {
    SCOPED_TRACE("the other run at place " + std::to_string(place));
    const int before = other_run.done();
    int ended = 0;
    ReadEndHook::hook = [&] {
      if (++ended == place) other_run.Next();
    };
    ASSERT_EQ(ProcessAndSaveExtraction(engines_[0]), 3) << host::Last().message;
    ReadEndHook::hook = nullptr;
    const std::string stored = StoredRun(path_);
    EXPECT_TRUE(stored == kRunOfE || stored == kRunOfH) << stored;
    if (other_run.done() == before) break;  // the run ended fewer reads
    ASSERT_LT(place, 50);
  }
}

// Every column of every stored taxonomy but its id, read from the file at
// `path` by a connection of its own.
std::string StoredTaxonomies(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
          SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT * FROM mrvx_taxonomies ORDER BY id", -1,
                         &stmt, nullptr) != SQLITE_OK) {
    out = "<cannot read>";
  }
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      if (std::string(sqlite3_column_name(stmt, i)) == "id") continue;
      const unsigned char* text = sqlite3_column_text(stmt, i);
      out += std::string(sqlite3_column_name(stmt, i)) + "=" +
             (text != nullptr ? reinterpret_cast<const char*>(text) : "NULL") +
             "\n";
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

// The taxonomies are stored as the caller gave them, in the run's one
// write, by every run of the engine: E's group and field come without a
// path or a value path, which each run fills in for its own use only.
TEST_P(ExtractionStoreTest, TheTaxonomiesAreStoredAsGiven) {
  std::string first;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    ASSERT_EQ(ProcessAndSaveExtraction(engines_[0]), 3) << host::Last().message;
    const std::string stored = StoredTaxonomies(path_);
    EXPECT_EQ(stored.find("e/x"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("VALUE_OR_ALL_CONTENT"), std::string::npos) << stored;
    EXPECT_NE(stored.find(R"("Name":"x")"), std::string::npos) << stored;
    if (run == 1) {
      first = stored;
    } else {
      EXPECT_EQ(stored, first);
    }
  }
}

// While another connection holds the file longer than a run may wait, the
// run fails whole: no taxonomy step refused and passed over, no objects
// stored beside the previous run's taxonomy.
TEST_P(ExtractionStoreTest, ARunThatCannotGetTheFileStoresNothing) {
  ASSERT_EQ(ProcessAndSaveExtraction(engines_[1]), 2) << host::Last().message;
  ASSERT_EQ(StoredRun(path_), kRunOfH);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Held past the run's wait of 5 seconds for the file, and let go before
  // a second such wait would end.
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  });
  const int roots = ProcessAndSaveExtraction(engines_[0]);
  const std::string message = host::Last().message;
  release.join();
  sqlite3_close(holder);
  const std::string stored = StoredRun(path_);
  if (roots == -1) {
    EXPECT_NE(message.find("failed to begin transaction"), std::string::npos)
        << message;
    EXPECT_EQ(stored, kRunOfH);
  } else {
    // Only where the run's reads alone took longer than a second.
    EXPECT_EQ(roots, 3);
    EXPECT_EQ(stored, kRunOfE);
  }
}

// A run whose reading is refused for want of the file (another connection
// writes it, with a rollback journal) fails after that one wait and stores
// nothing, its taxonomies included: it does not wait for the file again
// to store them.
TEST_P(ExtractionStoreTest, ARunWhoseReadingCannotGetTheFileStoresNothing) {
  if (std::string(GetParam()) == "wal") {
    GTEST_SKIP() << "a write-ahead log lets readers read while one writes";
  }
  ASSERT_EQ(ProcessAndSaveExtraction(engines_[1]), 2) << host::Last().message;
  ASSERT_EQ(StoredRun(path_), kRunOfH);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &holder), SQLITE_OK);
  // EXCLUSIVE keeps readers out too.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Held past the run's wait of 5 seconds for the file, and let go before
  // a second such wait would end.
  std::atomic<bool> let_go{false};
  std::thread release([holder, &let_go] {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    let_go = true;
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  });
  const int roots = ProcessAndSaveExtraction(engines_[0]);
  const bool waited_again = let_go;
  const std::string message = host::Last().message;
  release.join();
  sqlite3_close(holder);
  EXPECT_EQ(roots, -1);
  EXPECT_NE(message.find("database is locked"), std::string::npos) << message;
  EXPECT_FALSE(waited_again);
  EXPECT_EQ(StoredRun(path_), kRunOfH);
}

INSTANTIATE_TEST_SUITE_P(JournalModes, ExtractionStoreTest,
                         ::testing::Values("wal", "delete"));

}  // namespace
