/*
 * Reads audit history back through AuditQueries and compares it, often as whole rows, with what
 * plain SQL put into the tables. The fixture builds the queries object on the connection that
 * DbTest provides, and each test fills the tables it needs with ExecScript. Audit rows name their
 * revision by id, so AddRevisions runs before they are inserted. The scripts leave out the audit
 * row ids, and the expected ids 1, 2, 3 follow the order of the VALUES lists. Revisions are
 * expected newest first, audit rows by ascending row id.
 */
#include "db/queries/audit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/db_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::db {
namespace {

// Audit history is never written by the library; the tests write it with
// plain SQL, as another program would.
class AuditQueriesTest : public testkit::DbTest {
 protected:
  // A fatal failure in the base SetUp returns only from that function, so it has to be checked
  // here before conn_ is used. The queries object gets a bare pointer, so the connection must stay
  // alive while q_ is in use.
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    q_ = std::make_unique<AuditQueries>(conn_.get());
  }

  // Ids and times are out of step on purpose: by time, newest first, the order is 2 (7 March), 3
  // (6 March), 1 (5 March). Revision 2 also has no user name and no comment, which covers the NULL
  // columns. Tests rely on these ids, so changing a row here changes what they expect.
  void AddRevisions() {
    ASSERT_OK(conn_->ExecScript(R"sql(
INSERT INTO mrvx_audit_revisions (id, revision_timestamp, username, comment)
VALUES (1, '2024-03-05 14:07:09.5+01:00', 'ann', 'first'),
       (2, '2024-03-07 09:00:00+01:00', NULL, NULL),
       (3, '2024-03-06 10:30:00+01:00', 'bob', 'middle');
)sql"));
  }

  std::unique_ptr<AuditQueries> q_;
};

TEST_F(AuditQueriesTest, EmptyHistory) {
  using Size = std::function<Result<size_t>()>;
  // The lists return different row types; reducing each to a row count, or its error, lets one
  // table of callables hold them all.
  auto size_of = [](auto r) -> Result<size_t> {
    if (!r) return Fail(r.error());
    return r->size();
  };
  std::vector<std::pair<const char*, Size>> lists = {
      {"ListAuditRevisions", [&] { return size_of(q_->ListAuditRevisions()); }},
      {"ListDataObjectAuditsByDataObjectID",
       [&] { return size_of(q_->ListDataObjectAuditsByDataObjectID(1)); }},
      {"ListDataObjectAuditsByRevisionID",
       [&] { return size_of(q_->ListDataObjectAuditsByRevisionID(1)); }},
      {"ListDataAttributeAuditsByDataAttributeID",
       [&] {
         return size_of(q_->ListDataAttributeAuditsByDataAttributeID(1));
       }},
      {"ListDataAttributeAuditsByRevisionID",
       [&] { return size_of(q_->ListDataAttributeAuditsByRevisionID(1)); }},
      {"ListTagAuditsByTagID",
       [&] { return size_of(q_->ListTagAuditsByTagID(1)); }},
      {"ListTagAuditsByRevisionID",
       [&] { return size_of(q_->ListTagAuditsByRevisionID(1)); }},
  };
  // An id that matches nothing gives a successful empty list, not an error.
  for (const auto& [name, list] : lists) {
    SCOPED_TRACE(name);
    auto n = list();
    ASSERT_TRUE(n.has_value()) << n.error().Text();
    EXPECT_EQ(*n, 0u);
  }
  // A read of a single row has no empty form, so a missing revision is reported as ErrNoRows.
  auto none = q_->GetAuditRevisionByID(1);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(Is(none.error(), ErrNoRows)) << none.error().Text();
}

TEST_F(AuditQueriesTest, RevisionsNewestFirst) {
  AddRevisions();
  ASSERT_OK_AND_ASSIGN(AuditRevision first, q_->GetAuditRevisionByID(1));
  // 14:07:09.5 at +01:00 is 13:07:09.5 UTC, which is 1709644029 s and 500000000 ns. The offset of
  // 3600 s is kept as well.
  EXPECT_EQ(first,
            (AuditRevision{1, Time::FromUnix(1709644029, 500000000, 3600),
                           "ann", "first"}));
  ASSERT_OK_AND_ASSIGN(AuditRevision bare, q_->GetAuditRevisionByID(2));
  EXPECT_FALSE(bare.Username.has_value());
  EXPECT_FALSE(bare.Comment.has_value());

  ASSERT_OK_AND_ASSIGN(auto all, q_->ListAuditRevisions());
  // Sorting by id in either direction would give 1, 2, 3 or 3, 2, 1, so this order can only come
  // from the timestamps.
  EXPECT_EQ(morvix::testkit::RowIds(all), (std::vector<int64_t>{2, 3, 1}));
  EXPECT_EQ(all[2], first);

  auto none = q_->GetAuditRevisionByID(4);
  ASSERT_FALSE(none.has_value());
  EXPECT_TRUE(Is(none.error(), ErrNoRows));
}

TEST_F(AuditQueriesTest, UnreadableOrZeroRevisionTimeIsAbsent) {
  ASSERT_OK(conn_->ExecScript(R"sql(
INSERT INTO mrvx_audit_revisions (revision_timestamp, username)
VALUES ('not a time', 'a'), ('0001-01-01 00:00:00+00:00', 'b'), (42, 'c');
)sql"));
  ASSERT_OK_AND_ASSIGN(auto all, q_->ListAuditRevisions());
  ASSERT_EQ(all.size(), 3u);
  // Rows are told apart by user name, so the test does not depend on how the two equal zero times
  // are ordered. Every inserted row has a name, which the dereference needs.
  for (const AuditRevision& rev : all) {
    SCOPED_TRACE(*rev.Username);
    if (*rev.Username == "c") {
      // An integer counts seconds since 1970.
      EXPECT_TRUE(rev.RevisionTimestamp.Equal(Time::FromUnix(42, 0)));
    } else {
      // No time is the zero time.
      EXPECT_TRUE(rev.RevisionTimestamp.IsZero());
    }
  }
}

TEST_F(AuditQueriesTest, DataObjectAudits) {
  AddRevisions();
  // Object 42 no longer exists; its history is still listed.
  ASSERT_OK(conn_->ExecScript(R"sql(
INSERT INTO mrvx_data_object_audits (
    data_object_id, audit_revision_id, revision_type, uuid, change_sequence,
    store_id, store_ref, document_family_id, document_family_ref, taxonomy_ref,
    path, parent_id, source_ordering, previous_path)
VALUES (42, 1, 0, 'u42', 3, 7, 'store', 8, 'fam', 'tax', 'a/b', 5, 'o1', NULL),
       (9, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
        NULL),
       (42, 2, 1, 'u42', 4, 7, 'store', 8, 'fam', 'tax', 'a/c', 5, 'o1',
        'a/b');
)sql"));
  ASSERT_OK_AND_ASSIGN(auto by_object,
                       q_->ListDataObjectAuditsByDataObjectID(42));
  // The rows get ids 1 to 3 in the order inserted; row 2 belongs to object 9 and must not appear.
  ASSERT_EQ(morvix::testkit::RowIds(by_object), (std::vector<int64_t>{1, 3}));
  // The values are positional, so they follow the field order of DataObjectAudit: row id 3, object
  // 42, revision 2. The stored revision type 1 is kRevisionTypeMod, and the last value is the path
  // that row 1 still had.
  EXPECT_EQ(by_object[1],
            (DataObjectAudit{3, 42, 2, kRevisionTypeMod, "u42", 4, 7, "store",
                             8, "fam", "tax", "a/c", 5, "o1", "a/b"}));

  ASSERT_OK_AND_ASSIGN(auto by_revision,
                       q_->ListDataObjectAuditsByRevisionID(1));
  ASSERT_EQ(morvix::testkit::RowIds(by_revision), (std::vector<int64_t>{1, 2}));
  // Fields not named here keep their defaults, so the comparison also checks that the NULL columns
  // read as absent and that the stored revision type 0 equals the default.
  EXPECT_EQ(
      by_revision[1],
      (DataObjectAudit{.ID = 2, .DataObjectID = 9, .AuditRevisionID = 1}));
}

TEST_F(AuditQueriesTest, DataAttributeAudits) {
  AddRevisions();
  ASSERT_OK(conn_->ExecScript(R"sql(
INSERT INTO mrvx_data_attribute_audits (
    data_attribute_id, audit_revision_id, revision_type, data_object_id, uuid,
    change_sequence, tag, tag_uuid, owner_uri, path, type_at_creation,
    confidence, value, date_value, decimal_value, boolean_value, string_value,
    previous_value, previous_date_value, previous_decimal_value,
    previous_boolean_value, previous_string_value)
VALUES (5, 2, 1, 3, 'a5', 2, 'total', 't-1', 'model://x', 'inv/total', 'DATE',
        0.75, '2024-03-07', '2024-03-07 00:00:00+00:00', 12.5, 1, 's',
        '2024-03-06', '2024-03-06 00:00:00+00:00', 11.5, 0, 'r'),
       (6, 2, 0, 3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
        'garbled', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
       (5, 1, 0, 3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
        NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
)sql"));
  ASSERT_OK_AND_ASSIGN(auto by_attribute,
                       q_->ListDataAttributeAuditsByDataAttributeID(5));
  // Row 1 belongs to revision 2 and row 3 to revision 1; sorting by revision id would give 3, 1
  // instead.
  ASSERT_EQ(morvix::testkit::RowIds(by_attribute), (std::vector<int64_t>{1, 3}));
  // Positional again, in column order after the row id, with the current values before the
  // previous ones. The two times are midnight UTC on 7 and 6 March 2024, 86400 s apart. The
  // fractions 0.75, 12.5 and 11.5 are exact in binary, so comparing with == is sound.
  DataAttributeAudit want{1,
                          5,
                          2,
                          kRevisionTypeMod,
                          3,
                          "a5",
                          2,
                          "total",
                          "t-1",
                          "model://x",
                          "inv/total",
                          "DATE",
                          0.75,
                          "2024-03-07",
                          Time::FromUnix(1709769600, 0),
                          12.5,
                          1,
                          "s",
                          "2024-03-06",
                          Time::FromUnix(1709683200, 0),
                          11.5,
                          0,
                          "r"};
  EXPECT_EQ(by_attribute[0], want);
  EXPECT_EQ(by_attribute[1], (DataAttributeAudit{.ID = 3,
                                                 .DataAttributeID = 5,
                                                 .AuditRevisionID = 1,
                                                 .DataObjectID = 3}));

  ASSERT_OK_AND_ASSIGN(auto by_revision,
                       q_->ListDataAttributeAuditsByRevisionID(2));
  ASSERT_EQ(morvix::testkit::RowIds(by_revision), (std::vector<int64_t>{1, 2}));
  // A time text that cannot be read is the zero time, not a failed list.
  EXPECT_EQ(by_revision[1].DateValue, Time());
  // A NULL time stays absent, so a missing time can still be told from an unreadable one; this row
  // has both.
  EXPECT_FALSE(by_revision[1].PreviousDateValue.has_value());
}

TEST_F(AuditQueriesTest, TagAuditsComeByAuditRowId) {
  AddRevisions();
  ASSERT_OK(conn_->ExecScript(R"sql(
INSERT INTO mrvx_tag_audits (
    tag_id, audit_revision_id, revision_type, name, tag_value, uuid,
    group_uuid, parent_group_uuid, confidence, note, status, owner_uri,
    previous_tag_value, previous_confidence, previous_note, previous_status)
VALUES (9, 3, 2, 'total', 'v2', 'tu9', 'g', 'pg', 0.9, 'n', 'ok', 'uri',
        'v1', 0.8, 'old', 'new'),
       (3, 3, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
        NULL, NULL, NULL, NULL),
       (9, 1, 0, 'total', 'v1', 'tu9', NULL, NULL, NULL, NULL, NULL, NULL,
        NULL, NULL, NULL, NULL);
)sql"));
  ASSERT_OK_AND_ASSIGN(auto by_revision, q_->ListTagAuditsByRevisionID(3));
  // The tag ids of these rows are 9 and 3, so the order follows the audit row id and not the tag.
  ASSERT_EQ(morvix::testkit::RowIds(by_revision), (std::vector<int64_t>{1, 2}));
  // The stored revision type 2 is kRevisionTypeDel; such a row still carries both the last values
  // and the previous ones.
  EXPECT_EQ(by_revision[0],
            (TagAudit{1, 9, 3, kRevisionTypeDel, "total", "v2", "tu9", "g",
                      "pg", 0.9, "n", "ok", "uri", "v1", 0.8, "old", "new"}));
  EXPECT_EQ(by_revision[1].TagID, 3);

  ASSERT_OK_AND_ASSIGN(auto by_tag, q_->ListTagAuditsByTagID(9));
  EXPECT_EQ(morvix::testkit::RowIds(by_tag), (std::vector<int64_t>{1, 3}));

  // Removing a revision takes its audit rows with it.
  ASSERT_OK(conn_->ExecScript("DELETE FROM mrvx_audit_revisions WHERE id = 3"));
  // Rows 1 and 2 belonged to revision 3 and are gone; tag 9 keeps row 3, which belongs to revision
  // 1.
  ASSERT_OK_AND_ASSIGN(by_tag, q_->ListTagAuditsByTagID(9));
  EXPECT_EQ(morvix::testkit::RowIds(by_tag), (std::vector<int64_t>{3}));
}

}  // namespace
}  // namespace morvix::db
