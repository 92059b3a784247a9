// Data objects, data attributes and data and content exceptions as stored:
// the column each field goes to, NULL versus empty, and what reads back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "db/connection.h"
#include "model/data_object_repositories.h"
#include "model/exception_repositories.h"
#include "storage_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::storage {
namespace {

using ::morvix::testkit::ErrorIs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Tests here write through a repository and then look at the raw column, because several record
// values can share one stored form and reading back alone would hide that.
class ExtractionRepositoriesTest : public StorageTest {
 protected:
  // The column as SQLite holds it: its text, or "NULL".
  std::string Column(const std::string& table, const std::string& column,
                     uint64_t id) {
    // Table and column names cannot be bound as parameters, so they are joined into the SQL; the
    // id is bound. The cast makes numbers and times comparable as text.
    auto v = conn_->QueryOneSql<std::optional<std::string>>(
        "SELECT CAST(" + column + " AS TEXT) FROM " + table + " WHERE id = ?",
        static_cast<int64_t>(id));
    EXPECT_TRUE(v.has_value()) << v.error().Text();
    // The first value_or covers a failed query, the second a column that is NULL. Both give
    // "NULL", but the failed query has already been reported by the check above.
    return v.value_or(std::nullopt).value_or("NULL");
  }

  // Attributes and exceptions refer to a data object that has to exist, so tests store one here
  // first and use its id.
  uint64_t StoredObject(const std::string& uuid) {
    model::DataObject o;
    o.Uuid = uuid;
    EXPECT_OK(manager_->DataObjects().Create(o));
    return o.ID;
  }
};

TEST_F(ExtractionRepositoriesTest, DataObjectColumns) {
  model::DataObjectRepository& repo = manager_->DataObjects();
  model::DataObject o;
  o.Uuid = "";
  o.CreatedOn = Time();
  // 1714548600 is 07:30 UTC on that day. With an offset of 7200 seconds it is written as 09:30 and
  // +02:00, and 250000000 nanoseconds become .25 without trailing zeros.
  o.UpdatedOn = Time::FromUnix(1714548600, 250000000, 7200);
  o.StoreID = UINT64_MAX;
  o.StoreRef = "";
  o.TaxonomyRef = "tx";
  o.ChangeSequence = 0;
  ASSERT_OK(repo.Create(o));
  EXPECT_EQ(Column("mrvx_data_objects", "uuid", o.ID), "NULL");
  EXPECT_EQ(Column("mrvx_data_objects", "created_on", o.ID),
            "0001-01-01 00:00:00+00:00");
  EXPECT_EQ(Column("mrvx_data_objects", "updated_on", o.ID),
            "2024-05-01 09:30:00.25+02:00");
  // SQLite integers are signed 64-bit, so UINT64_MAX is stored as -1 and converted back on
  // reading.
  EXPECT_EQ(Column("mrvx_data_objects", "store_id", o.ID), "-1");

  ASSERT_OK_AND_ASSIGN(model::DataObject read, repo.GetByID(o.ID));
  // An empty uuid or store reference is written as NULL and so comes back absent, not empty. The
  // zero time differs: it is stored as a real date and stays present.
  EXPECT_EQ(read.Uuid, std::nullopt);
  EXPECT_EQ(read.StoreRef, std::nullopt);
  EXPECT_EQ(read.StoreID, UINT64_MAX);
  EXPECT_EQ(read.CreatedOn, Time());
  EXPECT_EQ(read.UpdatedOn, o.UpdatedOn);
  EXPECT_EQ(read.ChangeSequence, 0);
  EXPECT_EQ(read.ParentID, std::nullopt);

  // A stored empty uuid (written by other code) reads back present.
  Exec("UPDATE mrvx_data_objects SET uuid = ''");
  EXPECT_EQ(repo.GetByID(o.ID)->Uuid, "");
  // An empty uuid is looked up as NULL and matches nothing.
  Exec("INSERT INTO mrvx_data_objects (uuid) VALUES (NULL)");
  // By now one row has an empty uuid and another a NULL one, and neither is found, since a
  // comparison with NULL is never true in SQL. Both still count below.
  EXPECT_THAT(repo.FindByUuid(""), ErrorIs(db::ErrNoRows));
  EXPECT_THAT(repo.GetByID(999), ErrorIs(db::ErrNoRows));
  EXPECT_THAT(repo.Count(), testkit::IsOkAndHolds(2));
}

TEST_F(ExtractionRepositoriesTest,
       DataObjectUpdateKeepsCreationAndUniqueUuids) {
  model::DataObjectRepository& repo = manager_->DataObjects();
  model::DataObject o = model::NewDataObject();
  o.Uuid = "a";
  o.Path = "invoice";
  ASSERT_OK(repo.Create(o));
  // Update writes the fields of a nearly empty record, so the uuid that is not set here is cleared
  // in the row. The creation time is the exception and keeps its stored value. Callers should
  // therefore change a record they have read, not build a new one.
  model::DataObject bare;
  bare.ID = o.ID;
  bare.Path = "moved";
  ASSERT_OK(repo.Update(bare));
  ASSERT_OK_AND_ASSIGN(model::DataObject read, repo.GetByID(o.ID));
  EXPECT_EQ(read.CreatedOn, o.CreatedOn);
  EXPECT_EQ(read.UpdatedOn, std::nullopt);
  EXPECT_EQ(read.Uuid, std::nullopt);
  EXPECT_EQ(read.Path, "moved");

  model::DataObject twin;
  twin.Uuid = "b";
  ASSERT_OK(repo.Create(twin));
  model::DataObject clash;
  // The id set beforehand shows that a failed Create leaves the record's id as it was.
  clash.ID = 77;
  clash.Uuid = "b";
  EXPECT_FALSE(repo.Create(clash).has_value());
  EXPECT_EQ(clash.ID, 77u);
  model::DataObject orphan;
  // A parent that does not exist is refused.
  orphan.ParentID = 12345;
  EXPECT_FALSE(repo.Create(orphan).has_value());
  EXPECT_THAT(repo.FindByParentID(o.ID), testkit::IsOkAndHolds(IsEmpty()));
}

// Attributes treat some fields differently from data objects: a zero creation time is stored as
// NULL, not as a date in year 1, and a NULL uuid reads back as an empty string, not as absent.
TEST_F(ExtractionRepositoriesTest, DataAttributeColumns) {
  model::DataAttributeRepository& repo = manager_->DataAttributes();
  const uint64_t object = StoredObject("o");
  model::DataAttribute a;
  a.DataObjectID = object;
  a.Uuid = "";
  a.Truncated = false;
  // False is a value of its own: it is stored as 0, whereas an unset flag is NULL. In the same way
  // an empty feature map is stored as '{}' and not as NULL.
  a.BooleanValue = false;
  a.Confidence = 0.1f;
  a.DataFeatures = model::JsonMap{};
  a.Tag = "";
  ASSERT_OK(repo.Create(a));
  const char* t = "mrvx_data_attributes";
  EXPECT_EQ(Column(t, "uuid", a.ID), "NULL");
  EXPECT_EQ(Column(t, "change_sequence", a.ID), "0");
  EXPECT_EQ(Column(t, "created_on", a.ID), "NULL");
  EXPECT_EQ(Column(t, "boolean_value", a.ID), "0");
  EXPECT_EQ(Column(t, "data_features", a.ID), "{}");
  EXPECT_EQ(Column(t, "tag", a.ID), "NULL");
  auto confidence = conn_->QueryOneSql<double>(
      "SELECT confidence FROM mrvx_data_attributes WHERE id = ?",
      static_cast<int64_t>(a.ID));
  // The float is widened to double before it is stored. 0.1f is not the same number as the double
  // 0.1, so comparing with 0.1 would fail.
  EXPECT_EQ(*confidence, static_cast<double>(0.1f));

  ASSERT_OK_AND_ASSIGN(model::DataAttribute read, repo.GetByID(a.ID));
  EXPECT_EQ(read.Uuid, "");
  EXPECT_TRUE(read.CreatedOn.IsZero());
  EXPECT_EQ(read.BooleanValue, false);
  EXPECT_EQ(read.Confidence, 0.1f);
  EXPECT_EQ(read.DataFeatures, model::JsonMap{});
  EXPECT_EQ(read.Tag, std::nullopt);
  EXPECT_EQ(read.DataObjectID, object);

  // Stored values written by other code.
  Exec(
      "UPDATE mrvx_data_attributes SET truncated = 2, change_sequence = "
      "NULL, boolean_value = NULL, data_features = '[1]'");
  // A 2 counts as truncated, a NULL change sequence reads as 0, and features that are a list and
  // not an object read as no map without failing the read.
  ASSERT_OK_AND_ASSIGN(read, repo.GetByID(a.ID));
  EXPECT_TRUE(read.Truncated);
  EXPECT_EQ(read.ChangeSequence, 0);
  EXPECT_EQ(read.BooleanValue, std::nullopt);
  EXPECT_EQ(read.DataFeatures, std::nullopt);
  Exec(
      "UPDATE mrvx_data_attributes SET truncated = NULL, data_features = "
      "NULL");
  ASSERT_OK_AND_ASSIGN(read, repo.GetByID(a.ID));
  EXPECT_FALSE(read.Truncated);
  EXPECT_EQ(read.DataFeatures, std::nullopt);
}

TEST_F(ExtractionRepositoriesTest, DataFeaturesRoundTripAndUpdateKeepsObject) {
  model::DataAttributeRepository& repo = manager_->DataAttributes();
  const uint64_t first = StoredObject("first");
  const uint64_t second = StoredObject("second");
  ASSERT_OK_AND_ASSIGN(model::DataAttribute a, model::NewDataAttribute());
  a.DataObjectID = first;
  a.DataFeatures =
      model::JsonMap{{"n", 5},
                     {"list", model::JsonValue::array({1, "x", nullptr})},
                     {"nested", {{"b", true}}}};
  ASSERT_OK(repo.Create(a));
  // The keys are sorted at the top level, so "list" comes before "n" although it was given after
  // it.
  EXPECT_EQ(Column("mrvx_data_attributes", "data_features", a.ID),
            R"({"list":[1,"x",null],"n":5,"nested":{"b":true}})");

  // Update ignores two of these changes: the attribute stays with the first object, and the zero
  // creation time does not replace the stored one. Only the new value arrives.
  a.DataObjectID = second;
  a.Value = "v";
  a.CreatedOn = Time();
  ASSERT_OK(repo.Update(a));
  ASSERT_OK_AND_ASSIGN(model::DataAttribute read, repo.GetByID(a.ID));
  EXPECT_EQ(read.DataObjectID, first);
  EXPECT_EQ(read.Value, "v");
  EXPECT_FALSE(read.CreatedOn.IsZero());
  ASSERT_TRUE(read.DataFeatures.has_value());
  // The 5 was stored as an integer but reads back as a double, as do numbers inside lists.
  EXPECT_TRUE(read.DataFeatures->at("n").is_number_float());
  EXPECT_EQ(read.DataFeatures->at("list")[0], 1.0);

  // A map without a JSON form is stored as no map.
  a.DataFeatures = model::JsonMap{{"bad", NAN}};
  // The update succeeds and the features already stored are lost, because NULL replaces them.
  ASSERT_OK(repo.Update(a));
  EXPECT_EQ(Column("mrvx_data_attributes", "data_features", a.ID), "NULL");

  model::DataAttribute twin;
  twin.DataObjectID = first;
  // Attribute uuids are unique too, and the refused record keeps its id of 0.
  twin.Uuid = a.Uuid;
  EXPECT_FALSE(repo.Create(twin).has_value());
  EXPECT_EQ(twin.ID, 0u);
  model::DataAttribute orphan;
  orphan.DataObjectID = 999;
  EXPECT_FALSE(repo.Create(orphan).has_value());
}

// Two exceptions may have the same uuid, unlike data objects and attributes. An object id of 0
// means no object: it is stored as NULL and reads back as 0.
TEST_F(ExtractionRepositoriesTest, DataExceptionColumns) {
  model::DataExceptionRepository& repo = manager_->DataExceptions();
  const uint64_t object = StoredObject("o");
  model::DataException none;
  none.Uuid = "same";
  none.Path = "";
  model::DataException five;
  five.Uuid = "same";
  five.DataObjectID = object;
  five.Open = true;
  five.Path = "p";
  ASSERT_OK(repo.Create(none));
  ASSERT_OK(repo.Create(five));
  EXPECT_EQ(Column("mrvx_data_exceptions", "data_object_id", none.ID), "NULL");
  EXPECT_EQ(Column("mrvx_data_exceptions", "open", none.ID), "0");
  // This fills columns that the records above left unset; FindAll must cope with them.
  Exec("UPDATE mrvx_data_exceptions SET tag = 't', group_uuid = 'g'");
  ASSERT_OK_AND_ASSIGN(auto all, repo.FindAll());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].DataObjectID, 0u);
  EXPECT_EQ(all[0].Path, std::nullopt);
  EXPECT_EQ(all[1].DataObjectID, object);
  EXPECT_EQ(all[1].Path, "p");
  EXPECT_TRUE(all[1].Open);
  ASSERT_OK(repo.Delete(none.ID));
  // Deleting an unknown id is no error and leaves the other exception in place.
  ASSERT_OK(repo.Delete(12345));
  EXPECT_EQ(repo.FindAll()->size(), 1u);
}

TEST_F(ExtractionRepositoriesTest, ContentExceptionColumnsAndOpenList) {
  model::ContentExceptionRepository& repo = manager_->ContentExceptions();
  model::ContentException open;
  open.Open = true;
  open.Tag = "";
  // The update time is set here but reads back as zero below, so it does not survive storage. The
  // creation time of the other record does.
  open.UpdatedAt = Time::FromUnix(1700000000, 0);
  model::ContentException closed;
  closed.Path = "";
  closed.CreatedAt = Time::FromUnix(1700000000, 0);
  ASSERT_OK(repo.Create(open));
  ASSERT_OK(repo.Create(closed));
  EXPECT_EQ(Column("mrvx_content_exceptions", "created_on", open.ID), "NULL");
  EXPECT_EQ(Column("mrvx_content_exceptions", "uuid", open.ID), "NULL");
  // The list is matched by id alone, so fields that change in storage do not matter.
  EXPECT_THAT(repo.FindOpen(),
              testkit::IsOkAndHolds(ElementsAre(
                  ::testing::Field(&model::ContentException::ID, open.ID))));
  ASSERT_OK_AND_ASSIGN(model::ContentException read, repo.GetByID(open.ID));
  EXPECT_EQ(read.Tag, std::nullopt);
  EXPECT_TRUE(read.UpdatedAt.IsZero());
  EXPECT_EQ(repo.GetByID(closed.ID)->CreatedAt, closed.CreatedAt);

  // Clearing the flag takes the exception off the open list, but FindAll still returns it.
  read.Open = false;
  ASSERT_OK(repo.Update(read));
  EXPECT_THAT(repo.FindOpen(), testkit::IsOkAndHolds(IsEmpty()));
  EXPECT_EQ(repo.FindAll()->size(), 2u);
  // NULL reads closed and 2 open, yet only 1 is listed as open.
  Exec("UPDATE mrvx_content_exceptions SET open = NULL WHERE id = " +
       std::to_string(open.ID));
  Exec("UPDATE mrvx_content_exceptions SET open = 2 WHERE id = " +
       std::to_string(closed.ID));
  // The names now mislead: the row called open holds NULL and the one called closed holds 2.
  // Reading takes any number but 0 as open, while FindOpen looks for exactly 1.
  EXPECT_FALSE(repo.GetByID(open.ID)->Open);
  EXPECT_TRUE(repo.GetByID(closed.ID)->Open);
  EXPECT_THAT(repo.FindOpen(), testkit::IsOkAndHolds(IsEmpty()));
  EXPECT_THAT(repo.GetByID(999), ErrorIs(db::ErrNoRows));
}

TEST_F(ExtractionRepositoriesTest, ContentExceptionTransactionIsOneStep) {
  model::ContentExceptionRepository& repo = manager_->ContentExceptions();
  model::ContentException kept;
  kept.Message = "kept";
  ASSERT_OK(repo.Create(kept));
  const Error failure("unit failed");
  // The callback works on the same repository object, not on a copy. Its DeleteAll succeeds, so
  // the exception can only still be there afterwards because the returned error undid the
  // deletion. That error is passed on to the caller.
  Status st = repo.Transaction([&](model::ContentExceptionRepository& r) {
    EXPECT_EQ(&r, &repo);
    EXPECT_OK(r.DeleteAll());
    return Status(Fail(failure));
  });
  EXPECT_THAT(st, ErrorIs(failure));
  EXPECT_EQ(repo.FindAll()->size(), 1u);
  // A callback that returns success has its changes kept.
  EXPECT_OK(repo.Transaction(
      [](model::ContentExceptionRepository& r) { return r.DeleteAll(); }));
  EXPECT_THAT(repo.FindAll(), testkit::IsOkAndHolds(IsEmpty()));
}

}  // namespace
}  // namespace morvix::storage
