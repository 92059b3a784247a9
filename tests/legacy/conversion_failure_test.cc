// A failure of the conversion itself (the database out of memory, an I/O
// error) ends the converter that meets it, wherever it comes; a failure of
// one row's write is logged and the row skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "converter_fixture.h"
#include "db/errors.h"
#include "legacy/conversion.h"
#include "legacy/feature_conversion.h"
#include "legacy/knowledge_conversion.h"
#include "legacy/step_conversion.h"
#include "legacy/table_converters.h"
#include "legacy/tag_conversion.h"
#include "testing/legacy_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::legacy {
namespace {

namespace mp = morvix::testkit::mp;
using morvix::testkit::IsOk;

// Fails every statement whose text holds `fragment` with `error`; passes
// the others to the database.
class FailingDB final : public MigrationDB {
 public:
  // The fragment is kept as a view and the database as a reference, so both must outlive this
  // object. The error is the object's own copy.
  FailingDB(MigrationDB& db, std::string_view fragment, Error error)
      : db_(db), fragment_(fragment), error_(std::move(error)) {}

  // The test requires this to be above zero. Without that, a fragment that no longer matches the
  // converter's SQL would inject nothing, and the case for a row failure would pass without
  // testing anything.
  int failures() const { return failures_; }

  Status Exec(std::string_view sql) override {
    // The check comes before the forwarding, here and in the methods below, so a matching
    // statement never reaches the real database and has no effect there.
    MORVIX_TRY(Check(sql));
    return db_.Exec(sql);
  }
  Result<int64_t> ExecParams(std::string_view sql,
                             std::span<const SqlValue> params) override {
    MORVIX_TRY(Check(sql));
    return db_.ExecParams(sql, params);
  }
  Result<int64_t> Insert(std::string_view sql,
                         std::span<const SqlValue> params) override {
    MORVIX_TRY(Check(sql));
    return db_.Insert(sql, params);
  }
  Result<std::vector<MapRow>> Query(std::string_view sql,
                                    std::span<const SqlValue> params) override {
    MORVIX_TRY(Check(sql));
    return db_.Query(sql, params);
  }
  Status QueryEach(std::string_view sql, std::span<const SqlValue> params,
                   const std::function<Status(const MapRow&)>& fn) override {
    // A match fails before the first row is read, so fn is not called at all.
    MORVIX_TRY(Check(sql));
    return db_.QueryEach(sql, params, fn);
  }
  // Passes this wrapper to fn, so that statements inside the transaction are checked too; the
  // inner database would let them past the fragment. No transaction is opened, so nothing is
  // undone here when fn fails. The test's savepoint does that.
  Status InTransaction(const std::function<Status(MigrationDB&)>& fn) override {
    return fn(*this);
  }

 private:
  // Matches by plain, case-sensitive substring, so the fragment must have the spacing and capitals
  // of the converter's SQL. A converter that skips failed rows comes here once for each row it
  // tries, and each match is counted.
  Status Check(std::string_view sql) {
    if (sql.find(fragment_) == std::string_view::npos) return {};
    ++failures_;
    return Fail(error_);
  }

  MigrationDB& db_;
  std::string_view fragment_;
  Error error_;
  int failures_ = 0;
};

// The legacy document, with a row in every legacy table and a step with a
// child.
std::string EveryLegacyTable() {
  const mp::Bytes item = mp::Array({mp::Map({{"uuid", mp::Str("k-1")},
                                             {"knowledgeFeatureRef",
                                              mp::Str("r")}})});
  // The nested child gives the step converter a relationship to write, which the "step link" case
  // needs for its INSERT to run.
  const mp::Bytes parent = mp::Array({mp::Map(
      {{"id", mp::Str("s-2")},
       {"name", mp::Str("parent")},
       {"children", mp::Array({mp::Map({{"id", mp::Str("s-3")},
                                        {"name", mp::Str("child")}})})}})});
  // The document script has to come first, because it creates the steps table that the INSERT
  // fills.
  return morvix::testkit::LegacyDocumentScript() +
         "INSERT INTO steps VALUES (" + mp::SqlBlob(parent) +
         ");" +
         morvix::testkit::OtherLegacyTablesScript(
             item, "(" + mp::SqlBlob(item) + ")");
}

class ConversionFailureTest : public ConverterTest {
 protected:
  void SetUp() override {
    ConverterTest::SetUp();
    // Written before the rows they refer to, as in the conversion.
    Exec("PRAGMA foreign_keys = OFF;" + EveryLegacyTable() +
         "INSERT INTO mrvx_content_node_types SELECT id, name FROM n_type;"
         "INSERT INTO mrvx_content_node_feature_types SELECT id, name FROM "
         "f_type;"
         "INSERT INTO mrvx_content_nodes (id, content_node_type_id, "
         "parent_id, idx) SELECT id, nt, pid, idx FROM cn;");
  }
};

// Runs each converter with one of its statements failing, once for each of three errors. The
// storage and memory errors must end the converter with an error that IsConversionFailure
// recognises. The row error must leave the converter successful, even where the failing statement
// is a probe or a query.
TEST_F(ConversionFailureTest, EndsTheConverterWhereARowFailureIsSkipped) {
  struct Case {
    const char* name;
    std::function<Status(MigrationDB&)> convert;
    // A statement of the converter's, by a part of its text.
    std::string_view statement;
  };
  // Where a converter appears more than once, the fragment chooses which of its statements fails,
  // so a new kind of statement in a converter needs a row of its own.
  const Case cases[] = {
      {"table probe", MigrateContentExceptions, "FROM sqlite_master"},
      {"column probe", MigrateContentExceptions, "pragma_table_info"},
      {"content exception", MigrateContentExceptions,
       "INSERT INTO mrvx_content_exceptions"},
      {"external data", MigrateExternalData, "INSERT INTO mrvx_external_data"},
      {"metadata", MigrateMetadata, "INSERT INTO mrvx_metadata"},
      {"validations", MigrateValidations, "INSERT INTO mrvx_validations"},
      {"step", MigrateProcessingSteps, "INSERT INTO mrvx_processing_steps"},
      {"step link", MigrateProcessingSteps,
       "INSERT INTO mrvx_processing_step_relationships"},
      {"feature", MigrateGeneralFeatures,
       "INSERT INTO mrvx_content_node_features"},
      {"feature link", MigrateGeneralFeatures,
       "INSERT INTO mrvx_content_node_feature_links"},
      {"box", MigrateGeneralFeatures,
       "INSERT INTO mrvx_rectangular_bounding_boxes"},
      {"box and confidence query", MigrateGeneralFeatures,
       "ft.cn_id IS NOT NULL"},
      {"confidence", MigrateGeneralFeatures, "UPDATE mrvx_content_nodes"},
      {"embedded feature types", MigrateGeneralFeatures,
       "DELETE FROM mrvx_content_node_feature_types"},
      {"tag", MigrateTags, "INSERT INTO mrvx_content_node_tags"},
      {"tag link", MigrateTags, "INSERT INTO mrvx_content_node_tag_links"},
      {"first tag id", MigrateTags, "MAX(id)"},
      {"tag feature types", CleanupTagFeatureTypes,
       "DELETE FROM mrvx_content_node_feature_types"},
      {"knowledge feature", MigrateDocumentKnowledgeFeatures,
       "INSERT INTO mrvx_document_knowledge_features"},
      {"knowledge item", MigrateKnowledge, "INSERT INTO mrvx_knowledge_items"},
      // Counted for the log only, but never logged as no rows for want of
      // memory.
      {"legacy statistics",
       [](MigrationDB& db) -> Status {
         // Only the failure matters here; the counts are dropped so that the call fits the Status
         // signature of the table.
         MORVIX_TRY(GetOldTableStats(db));
         return {};
       },
       "SELECT COUNT(*) as cnt FROM \""},
      {"verification",
       [](MigrationDB& db) { return VerifyMigration(db, {{"cn", 4}}); },
       "SELECT COUNT(*) as cnt FROM \""},
  };
  // The database's failures as it gives them: an I/O error, and running
  // out of memory (the error every layer shares).
  const Error storage =
      db::ErrStorageFailure.WithMessage("disk I/O error");
  const Error memory = ErrOutOfMemory;
  // Built from a text alone, unlike the two above, so nothing but its wording tells what went
  // wrong.
  const Error row("UNIQUE constraint failed: the row's own");
  for (const Case& c : cases) {
    // Pointers let the check below recognise the row error by its address instead of comparing
    // texts.
    for (const Error* error : {&storage, &memory, &row}) {
      SCOPED_TRACE(std::string(c.name) + ": " + error->Text());
      // All runs share the fixture's database. Without the savepoint, rows written by one run
      // would still be there for the next and could cause failures of their own.
      Exec("SAVEPOINT c");
      FailingDB db(native(), c.statement, *error);
      Status converted = c.convert(db);
      EXPECT_GT(db.failures(), 0);
      if (error != &row) {
        EXPECT_FALSE(converted);
        // The expectations do not stop the test, so the rollback below still runs after a
        // mismatch. This second condition keeps error() from being called on a success.
        if (!converted) {
          EXPECT_TRUE(IsConversionFailure(converted.error()))
              << converted.error().Text();
          // Only the end is compared, since the converter may put its own context in front of the
          // database's message.
          EXPECT_TRUE(converted.error().Text().ends_with(error->Text()))
              << converted.error().Text();
        }
      } else {
        EXPECT_THAT(converted, IsOk());
      }
      // ROLLBACK TO undoes the writes but leaves the savepoint open; RELEASE then removes it, so
      // the next run can start a new one.
      Exec("ROLLBACK TO c; RELEASE c");
    }
  }
}

}  // namespace
}  // namespace morvix::legacy
