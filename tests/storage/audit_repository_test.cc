// The audit history as a document file holds it, written here with SQL, read
// back through the audit repository.
#include "storage/audit_repository.h"

#include <gtest/gtest.h>

#include "db/connection.h"
#include "model/audit.h"
#include "model/audit_repository.h"
#include "storage_fixture.h"

namespace morvix::storage {
namespace {

using ::testing::ElementsAre;
using testkit::ErrorIs;
using ::testing::IsEmpty;
using ::testing::Optional;

// Fills the audit tables with SQL and checks what the audit repository makes of them: the order of
// the rows, the filters by revision and by audited item, and the difference between NULL and an
// empty or zero value. Tests that need a history call WriteFixture first, since each starts from a
// document without one. Most checks then compare the ids of the returned records, and the rest
// look at single fields.
class AuditRepositoryTest : public StorageTest {
 protected:
  model::AuditRepository& Audit() { return manager_->Audit(); }

  // A failed read gives an empty list, so a comparison with expected ids fails as a normal
  // mismatch instead of touching a missing value.
  template <typename Record>
  static std::vector<uint64_t> AuditIds(
      const Result<std::vector<Record>>& records) {
    std::vector<uint64_t> ids;
    if (records.has_value()) {
      for (const Record& r : *records) ids.push_back(r.ID);
    }
    return ids;
  }

  void WriteFixture() {
    // The rows differ on purpose where readers tend to blur things. Revision 1 has NULL for user
    // and comment while revision 2 has empty strings, the ids do not follow the timestamps, and
    // audit 12 is NULL in its optional columns.
    Exec(R"sql(
      INSERT INTO mrvx_audit_revisions (id, revision_timestamp, username, comment)
      VALUES (1, '2024-01-01 10:00:00+00:00', NULL, NULL),
             (2, '2024-03-01 10:00:00.5+02:00', '', ''),
             (3, '2024-02-01 10:00:00+00:00', 'ann', 'fix');
      INSERT INTO mrvx_data_object_audits (id, data_object_id,
          audit_revision_id, revision_type, uuid, change_sequence, store_id,
          path, parent_id, previous_path)
      VALUES (10, 7, 1, 0, 'do-7', 1, 4, 'a/b', NULL, NULL),
             (11, 7, 2, 1, 'do-7', 2, NULL, 'a/c', 3, 'a/b'),
             (12, 8, 2, 7, NULL, NULL, NULL, NULL, NULL, NULL);
      INSERT INTO mrvx_data_attribute_audits (id, data_attribute_id,
          audit_revision_id, revision_type, data_object_id, confidence,
          boolean_value, previous_boolean_value, date_value,
          type_at_creation, decimal_value)
      VALUES (20, 5, 2, 1, 7, 0.1, 2, NULL, '2024-02-03 00:00:00+00:00',
              'DATE', 1.25),
             (21, 5, 3, 2, 7, NULL, 0, 1, NULL, NULL, NULL);
      INSERT INTO mrvx_tag_audits (id, tag_id, audit_revision_id,
          revision_type, name, confidence, previous_confidence)
      VALUES (30, 9, 3, 0, 'total', 0.75, NULL);
    )sql");
  }
};

TEST_F(AuditRepositoryTest, EmptyHistory) {
  EXPECT_THAT(AuditIds(Audit().ListRevisions()), IsEmpty());
  // A lookup of one revision reports a missing row as an error, while the lists treat no rows as a
  // normal empty answer.
  EXPECT_THAT(Audit().GetRevisionByID(1), ErrorIs(db::ErrNoRows));
  EXPECT_THAT(AuditIds(Audit().ListDataObjectAuditsByRevisionID(1)), IsEmpty());
  EXPECT_THAT(AuditIds(Audit().ListTagAuditsByTagID(1)), IsEmpty());
}

TEST_F(AuditRepositoryTest, RevisionsNewestFirst) {
  WriteFixture();
  // March, February, January: sorting by id in either direction would give another order.
  EXPECT_THAT(AuditIds(Audit().ListRevisions()), ElementsAre(2, 3, 1));
  ASSERT_OK_AND_ASSIGN(model::AuditRevision none, Audit().GetRevisionByID(1));
  EXPECT_FALSE(none.Username.has_value());
  EXPECT_FALSE(none.Comment.has_value());
  ASSERT_OK_AND_ASSIGN(model::AuditRevision empty, Audit().GetRevisionByID(2));
  EXPECT_THAT(empty.Username, Optional(std::string()));
  EXPECT_THAT(empty.Comment, Optional(std::string()));
  // The half second and the +02:00 offset survive; the time is not turned into 08:00 UTC.
  EXPECT_EQ(FormatRfc3339(empty.RevisionTimestamp),
            "2024-03-01T10:00:00.5+02:00");
}

TEST_F(AuditRepositoryTest, UnreadableRevisionTimeReadsAsZero) {
  Exec(
      "INSERT INTO mrvx_audit_revisions (id, revision_timestamp) "
      "VALUES (4, 'not a time')");
  // The read itself succeeds, so one bad timestamp does not hide the rest of the revision.
  ASSERT_OK_AND_ASSIGN(model::AuditRevision r, Audit().GetRevisionByID(4));
  EXPECT_TRUE(r.RevisionTimestamp.IsZero());
}

TEST_F(AuditRepositoryTest, DataObjectAudits) {
  WriteFixture();
  EXPECT_THAT(AuditIds(Audit().ListDataObjectAuditsByDataObjectID(7)),
              ElementsAre(10, 11));
  // Revision 2 touched two objects, so this list holds audit 11 of object 7 and then audit 12 of
  // object 8.
  ASSERT_OK_AND_ASSIGN(auto by_revision,
                       Audit().ListDataObjectAuditsByRevisionID(2));
  ASSERT_EQ(by_revision.size(), 2u);
  const model::DataObjectAudit& moved = by_revision[0];
  EXPECT_EQ(moved.DataObjectID, 7u);
  EXPECT_EQ(moved.AuditRevisionID, 2u);
  EXPECT_EQ(moved.RevisionType, model::kRevisionMod);
  EXPECT_THAT(moved.ChangeSequence, Optional(2));
  EXPECT_FALSE(moved.StoreID.has_value());
  EXPECT_THAT(moved.ParentID, Optional(3u));
  EXPECT_THAT(moved.PreviousPath, Optional(std::string("a/b")));
  // An unknown revision type is returned as stored.
  EXPECT_EQ(by_revision[1].RevisionType, 7);
  EXPECT_FALSE(by_revision[1].Uuid.has_value());
}

TEST_F(AuditRepositoryTest, DataAttributeAudits) {
  WriteFixture();
  ASSERT_OK_AND_ASSIGN(auto history,
                       Audit().ListDataAttributeAuditsByDataAttributeID(5));
  ASSERT_EQ(history.size(), 2u);
  const model::DataAttributeAudit& a = history[0];
  // 0.1 has no exact binary form, so this holds only when the stored double has been narrowed to
  // float.
  EXPECT_THAT(a.Confidence, Optional(0.1f));
  // The column holds 2: a number other than 0 reads as true, and the NULL beside it stays unset
  // instead of becoming false.
  EXPECT_THAT(a.BooleanValue, Optional(true));
  EXPECT_FALSE(a.PreviousBooleanValue.has_value());
  EXPECT_THAT(a.TypeAtCreation, Optional(std::string("DATE")));
  EXPECT_THAT(a.DecimalValue, Optional(1.25));
  ASSERT_TRUE(a.DateValue.has_value());
  EXPECT_EQ(FormatRfc3339(*a.DateValue), "2024-02-03T00:00:00Z");
  const model::DataAttributeAudit& b = history[1];
  EXPECT_FALSE(b.Confidence.has_value());
  // A stored 0 is a value, false, and must not be taken for NULL.
  EXPECT_THAT(b.BooleanValue, Optional(false));
  EXPECT_THAT(b.PreviousBooleanValue, Optional(true));
  EXPECT_THAT(AuditIds(Audit().ListDataAttributeAuditsByRevisionID(3)),
              ElementsAre(21));
}

TEST_F(AuditRepositoryTest, TagAudits) {
  WriteFixture();
  ASSERT_OK_AND_ASSIGN(auto history, Audit().ListTagAuditsByTagID(9));
  ASSERT_EQ(history.size(), 1u);
  EXPECT_THAT(history[0].Name, Optional(std::string("total")));
  EXPECT_THAT(history[0].Confidence, Optional(0.75));
  EXPECT_FALSE(history[0].PreviousConfidence.has_value());
  EXPECT_THAT(AuditIds(Audit().ListTagAuditsByRevisionID(3)), ElementsAre(30));
  // Revision 2 exists and has object and attribute audits, but none of a tag.
  EXPECT_THAT(AuditIds(Audit().ListTagAuditsByRevisionID(2)), IsEmpty());
}

TEST_F(AuditRepositoryTest, ReadFailureIsAnError) {
  // With the table gone under its name the query cannot run, and that must not look like an empty
  // history.
  Exec("ALTER TABLE mrvx_tag_audits RENAME TO moved");
  EXPECT_FALSE(Audit().ListTagAuditsByTagID(9).has_value());
}

}  // namespace
}  // namespace morvix::storage
