// The audit history through the C interface: a document file given a history
// with SQL, then read back through the audit exports.
#include <string>

#include "host.h"
#include "saved_document.h"

namespace {

using host::Take;

// Reads audit rows back through the exports and compares the JSON in full. A fresh document covers
// the empty case; for the other, WithHistory() saves the document, closes it, inserts fixed rows
// into the file and reopens it into doc_. The expected strings below mirror those rows, so SQL and
// constants must change together. The rows are chosen to show ordering, null columns, time zones
// and out-of-range codes.
class AuditTest : public host::DocumentTest {
 protected:
  // The document saved, given the history below with SQL, and opened again.
  void WithHistory() {
    const std::string path = dir_.File("audited.mrvx");
    ASSERT_EQ(SaveDocument(doc_, path.c_str()), 0) << host::Last().message;
    // The close comes before the SQL, so the rows go into a file this document no longer has open,
    // and the reopened document reads them from there.
    ASSERT_EQ(CloseDocument(doc_), 0);
    doc_ = 0;
    // Revision times run January, March, February for ids 1, 2, 3, so ordering by time differs
    // from ordering by id in either direction. Attribute and tag audits exist only for revision 2.
    host::RunSql(path, R"sql(
      INSERT INTO mrvx_audit_revisions (id, revision_timestamp, username, comment)
      VALUES (1, '2024-01-01 10:00:00+00:00', 'ann', NULL),
             (2, '2024-03-01 10:00:00.75+02:00', NULL, 'bulk edit'),
             (3, '2024-02-01 08:00:00', NULL, NULL);
      INSERT INTO mrvx_data_object_audits (id, data_object_id,
          audit_revision_id, revision_type, uuid, change_sequence, path,
          parent_id, previous_path)
      VALUES (10, 7, 1, 0, 'do-7', 1, 'inv', NULL, NULL),
             (11, 7, 2, 1, 'do-7', 2, 'inv/x', 4, 'inv');
      INSERT INTO mrvx_data_attribute_audits (id, data_attribute_id,
          audit_revision_id, revision_type, data_object_id, tag_uuid,
          confidence, value, previous_value, date_value, boolean_value,
          decimal_value)
      VALUES (20, 5, 2, 3, 7, 't-1', 0.1, 'new', 'old',
              '2024-02-03 04:05:06.7+01:00', 2, 12.5);
      INSERT INTO mrvx_tag_audits (id, tag_id, audit_revision_id,
          revision_type, name, tag_value, confidence, previous_tag_value)
      VALUES (30, 9, 2, 2, 'total', '12', 0.5, '11');
    )sql");
    // These are the arguments closed_test.cc labels "detached".
    doc_ = OpenDocument(path.c_str(), 1, 0, 0);
    ASSERT_NE(doc_, 0u) << host::Last().message;
  }

  host::ScratchDir dir_;
};

// The .75 seconds are dropped, the +02:00 offset is kept, and the NULL username is left out
// instead of written as null.
constexpr char kRevision2[] =
    R"({"comment":"bulk edit","id":2,)"
    R"("revisionTimestamp":"2024-03-01T10:00:00+02:00"})";
// The row's previous_path, 'inv', does not appear in the answer, although it is set in the SQL.
constexpr char kObjectAudit11[] =
    R"({"auditRevisionId":2,"changeSequence":2,"dataObjectId":7,"id":11,)"
    R"("parentId":4,"path":"inv/x","revisionType":1,"revisionTypeName":"MOD",)"
    R"("uuid":"do-7"})";
// Holds the odd conversions: boolean 2 reads as true, revision type 3 has no name and becomes
// UNKNOWN, and 0.1 comes back as its nearest single-precision value widened to double.
constexpr char kAttributeAudit20[] =
    R"({"auditRevisionId":2,"booleanValue":true,)"
    R"("confidence":0.10000000149011612,"dataAttributeId":5,)"
    R"("dataObjectId":7,"dateValue":"2024-02-03T04:05:06+01:00",)"
    R"("decimalValue":12.5,"id":20,"previousValue":"old","revisionType":3,)"
    R"("revisionTypeName":"UNKNOWN","tagUuid":"t-1","value":"new"})";
// Confidence 0.5 is exact in binary, so it prints unchanged, unlike the 0.1 above.
constexpr char kTagAudit30[] =
    R"({"auditRevisionId":2,"confidence":0.5,"id":30,"name":"total",)"
    R"("previousTagValue":"11","revisionType":2,"revisionTypeName":"DEL",)"
    R"("tagId":9,"tagValue":"12"})";

// List exports treat an absent history as an empty list and record no error. The two that fetch a
// single revision return null with code 2, not the 100 used for bad handles, and each has its own
// phrase.
TEST_F(AuditTest, NoHistory) {
  EXPECT_EQ(Take(DocumentListAuditRevisions(doc_)), "[]");
  EXPECT_EQ(Take(DocumentGetDataObjectAuditHistory(doc_, 1)), "[]");
  EXPECT_EQ(Take(DocumentGetDataAttributeAuditHistory(doc_, 1)), "[]");
  EXPECT_EQ(Take(DocumentGetTagAuditHistory(doc_, 1)), "[]");
  EXPECT_EQ(Take(DocumentGetDataObjectAuditsByRevision(doc_, 1)), "[]");
  EXPECT_EQ(Take(DocumentGetDataAttributeAuditsByRevision(doc_, 1)), "[]");
  EXPECT_EQ(Take(DocumentGetTagAuditsByRevision(doc_, 1)), "[]");
  EXPECT_NO_LAST_ERROR();
  EXPECT_EQ(DocumentGetAuditRevision(doc_, 1), nullptr);
  EXPECT_LAST_ERROR(2,
                    "failed to get audit revision: sql: no rows in result set");
  EXPECT_EQ(DocumentGetRevisionDetails(doc_, 1), nullptr);
  EXPECT_LAST_ERROR(2, "failed to get revision: sql: no rows in result set");
}

TEST_F(AuditTest, HistoryWrittenBySqlReadsBack) {
  WithHistory();
  // Newest first: 2 (March), 3 (February), 1 (January). A time stored without an offset is read as
  // UTC, and a zero offset prints as Z.
  EXPECT_EQ(Take(DocumentListAuditRevisions(doc_)),
            std::string("[") + kRevision2 +
                R"(,{"id":3,"revisionTimestamp":"2024-02-01T08:00:00Z"},)"
                R"({"id":1,"revisionTimestamp":"2024-01-01T10:00:00Z",)"
                R"("username":"ann"}])");
  EXPECT_EQ(Take(DocumentGetAuditRevision(doc_, 2)), kRevision2);
  // Row 10 comes before row 11. Id, revision and change sequence all rise together here, so this
  // data does not show which of them sorts.
  EXPECT_EQ(Take(DocumentGetDataObjectAuditHistory(doc_, 7)),
            R"([{"auditRevisionId":1,"changeSequence":1,"dataObjectId":7,)"
            R"("id":10,"path":"inv","revisionType":0,"revisionTypeName":"ADD",)"
            R"("uuid":"do-7"},)" +
                std::string(kObjectAudit11) + "]");
  // Object 7 has two audits, but revision 2 owns just row 11.
  EXPECT_EQ(Take(DocumentGetDataObjectAuditsByRevision(doc_, 2)),
            std::string("[") + kObjectAudit11 + "]");
  EXPECT_EQ(Take(DocumentGetDataAttributeAuditHistory(doc_, 5)),
            std::string("[") + kAttributeAudit20 + "]");
  EXPECT_EQ(Take(DocumentGetDataAttributeAuditsByRevision(doc_, 2)),
            std::string("[") + kAttributeAudit20 + "]");
  EXPECT_EQ(Take(DocumentGetTagAuditHistory(doc_, 9)),
            std::string("[") + kTagAudit30 + "]");
  EXPECT_EQ(Take(DocumentGetTagAuditsByRevision(doc_, 2)),
            std::string("[") + kTagAudit30 + "]");
  EXPECT_EQ(Take(DocumentGetRevisionDetails(doc_, 2)),
            std::string(R"({"dataAttributeAudits":[)") + kAttributeAudit20 +
                R"(],"dataObjectAudits":[)" + kObjectAudit11 +
                R"(],"revision":)" + kRevision2 + R"(,"tagAudits":[)" +
                kTagAudit30 + "]}");
  // Revision 3 exists but has no audit rows: its three lists are present and empty, and the call
  // succeeds.
  EXPECT_EQ(Take(DocumentGetRevisionDetails(doc_, 3)),
            R"({"dataAttributeAudits":[],"dataObjectAudits":[],)"
            R"("revision":{"id":3,"revisionTimestamp":"2024-02-01T08:00:00Z"},)"
            R"("tagAudits":[]})");
  // Revision 1 has an object audit but no tag audit, which is still an empty list and not an
  // error.
  EXPECT_EQ(Take(DocumentGetTagAuditsByRevision(doc_, 1)), "[]");
  EXPECT_NO_LAST_ERROR();
}

}  // namespace
