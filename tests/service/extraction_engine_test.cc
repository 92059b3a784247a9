/*
 * Runs the extraction engine over small tagged documents and checks the data objects it returns
 * and stores. A test builds a taxonomy with Field and Group, tags nodes whose tag names are
 * taxonomy paths such as "invoice/lines/amount", and calls ProcessAndSave, which replaces the
 * results stored before. Stored turns the database content into lines of text without row ids, so
 * that two runs can be compared directly. The tests at the end cover the engine's helpers alone:
 * truth values, name-based uuids, cutting of UTF-8 text and parent links.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "model/data_object_repositories.h"
#include "model/exception_repositories.h"
#include "model/repository_manager.h"
#include "model/review_records.h"
#include "model/tag.h"
#include "service/document_options.h"
#include "service/document_service.h"
#include "service/extraction/engine_impl.h"
#include "service/extraction/name_uuid.h"
#include "service/extraction/text_limit.h"
#include "service/extraction/tree_links.h"
#include "testing/db_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::service::extraction {
namespace {

using ::testing::ElementsAre;
using testkit::HasErrorText;
using ::testing::HasSubstr;
using testkit::IsOk;
using ::testing::UnorderedElementsAre;

// The taxon is switched on here, so tests need not do it. The type is left empty for groups, and
// for a field that is to have no type.
model::Taxon Field(std::string name, std::string type = "STRING") {
  model::Taxon t;
  t.Name = std::move(name);
  t.TaxonType = std::move(type);
  t.Enabled = true;
  return t;
}

model::Taxon Group(std::string name, std::vector<model::Taxon> children) {
  model::Taxon t = Field(std::move(name), "");
  t.Group = true;
  // The children were passed by value, so moving them out of the parameter leaves the caller's
  // taxons untouched.
  for (auto& c : children) t.Children.push_back(std::move(c));
  return t;
}

// invoice (group): number, lines (group): amount (NUMBER), description.
model::Taxonomy InvoiceTaxonomy() {
  model::Taxonomy taxonomy;
  taxonomy.Ref = "invoices";
  taxonomy.Name = "Invoices";
  taxonomy.Taxons.push_back(Group(
      "invoice", {Field("number"), Group("lines", {Field("amount", "NUMBER"),
                                                   Field("description")})}));
  return taxonomy;
}

class ExtractionEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = OK(service_.CreateDocument({}));
    root_ = OK(doc_->CreateNodeWithOptions("document", "", false, nullptr,
                                           std::nullopt));
    // Node hangs its nodes under root_ by default, so the root has to be the document's content
    // node before a test adds anything.
    ASSERT_OK(doc_->SetContentNode(root_));
  }

  // Without a parent the node goes under the root. No index is given; a test that depends on one
  // calls CreateNodeWithOptions itself.
  model::ContentNodePtr Node(const std::string& type,
                             const std::string& content,
                             model::ContentNodePtr parent = nullptr) {
    return OK(doc_->CreateNodeWithOptions(
        type, content, false, parent ? parent : root_, std::nullopt));
  }

  void Tag(const model::ContentNodePtr& node, const std::string& name,
           model::TagOptions options = {}) {
    ASSERT_OK(node->Tag(name, options));
  }

  // The invoice of the grouping example: one number, two rows of lines,
  // tags without group uuids or cell indexes.
  void TagInvoice() {
    model::TagOptions plain;
    // An empty group uuid leaves the rows to be told apart by repetition: the second amount, "3",
    // cannot join the row that holds "10.50", so it opens the next row, and "Ink" follows it
    // there.
    plain.GroupUuid = "";
    Tag(Node("word", "INV-1"), "invoice/number", plain);
    Tag(Node("word", "10.50"), "invoice/lines/amount", plain);
    Tag(Node("word", "Pens"), "invoice/lines/description", plain);
    Tag(Node("word", "3"), "invoice/lines/amount", plain);
    Tag(Node("word", "Ink"), "invoice/lines/description", plain);
  }

  // Stored objects as "path uuid parent-uuid: tag=value ...", by id.
  std::vector<std::string> Stored() {
    std::vector<std::string> out;
    auto objects = OK(doc_->GetAllDataObjects());
    // The uuids are collected in a first pass, so a parent is found whatever its place in the
    // list. A null uuid, tag or value is printed as an empty text.
    std::map<uint64_t, std::string> uuid_of;
    for (const auto& o : objects) uuid_of[o.ID] = o.Uuid.value_or("");
    for (const auto& o : objects) {
      std::string line = o.Path.value_or("") + " " + o.Uuid.value_or("") + " " +
                         (o.ParentID ? uuid_of[*o.ParentID] : "-") + ":";
      for (const auto& a : OK(doc_->GetDataAttributes(o.ID))) {
        line += " " + a.Tag.value_or("") + "=" + a.Value.value_or("");
      }
      out.push_back(line);
    }
    return out;
  }

  DocumentService service_;
  model::DocumentPtr doc_;
  model::ContentNodePtr root_;
};

TEST_F(ExtractionEngineTest, GroupsRowsUnderTheirInvoice) {
  TagInvoice();
  ExtractionEngine engine(doc_, {InvoiceTaxonomy()});
  auto roots = engine.ProcessAndSave();
  ASSERT_OK(roots);
  ASSERT_EQ(roots->size(), 1u);
  // The uuid of an object without a group uuid is derived from its path and a running number, here
  // "invoice:0", then "invoice/lines:0" and "invoice/lines:1". The same tags therefore give the
  // same uuids in the next run, which the comparisons below depend on.
  const std::string invoice = NameBasedUuid("invoice:0");
  EXPECT_THAT(Stored(),
              ElementsAre("invoice " + invoice + " -: number=INV-1",
                          "invoice/lines " + NameBasedUuid("invoice/lines:0") +
                              " " + invoice + ": amount=10.50 description=Pens",
                          "invoice/lines " + NameBasedUuid("invoice/lines:1") +
                              " " + invoice + ": amount=3 description=Ink"));
  // Typed values come from conversion; the run is repeatable.
  auto attributes = OK(doc_->GetDataAttributes((*roots)[0]->Children[0]->ID));
  // The stored text stays "10.50" while the NUMBER type adds the decimal 10.5.
  EXPECT_EQ(attributes[0].DecimalValue, 10.5);
  std::vector<std::string> first = Stored();
  // A second run on the same engine must replace the three objects, not add three more; a new
  // engine on the same document must do the same.
  ASSERT_OK(engine.ProcessAndSave());
  EXPECT_EQ(Stored(), first);
  ExtractionEngine again(doc_, {InvoiceTaxonomy()});
  ASSERT_OK(again.ProcessAndSave());
  EXPECT_EQ(Stored(), first);
}

TEST_F(ExtractionEngineTest, FailedSaveKeepsThePreviousResults) {
  TagInvoice();
  ExtractionEngine engine(doc_, {InvoiceTaxonomy()});
  ASSERT_OK(engine.ProcessAndSave());
  std::vector<std::string> before = Stored();
  // The old results are deleted before the new ones are inserted, so a failing insert into either
  // table has to bring the deleted rows back. The block is lifted after each pass, so that the
  // next one fails for its own table alone.
  for (const char* table : {"mrvx_data_attributes", "mrvx_data_objects"}) {
    testkit::FailWrites(*doc_->GetConnection(), "INSERT", table, "disk full");
    EXPECT_THAT(engine.ProcessAndSave(),
                HasErrorText(HasSubstr("failed to save data objects")));
    EXPECT_EQ(Stored(), before) << table;
    testkit::AllowWrites(*doc_->GetConnection(), "INSERT", table);
  }
  // Here the deletion itself fails, which is reported with a message of its own. The block may
  // stay in place, as the document belongs to this test.
  testkit::FailWrites(*doc_->GetConnection(), "DELETE", "mrvx_data_objects",
                      "locked");
  EXPECT_THAT(
      engine.ProcessAndSave(),
      HasErrorText(HasSubstr("failed to delete existing data objects")));
  EXPECT_EQ(Stored(), before);
}

// Storing the taxonomies ends at a failing insert and the run goes on: the
// set stored before stays deleted, and the taxonomies stored before the
// failure stay, with their new ids.
TEST_F(ExtractionEngineTest, TaxonomiesStoredUpToAFailingInsert) {
  TagInvoice();
  ASSERT_OK(ExtractionEngine(doc_, {InvoiceTaxonomy()}).ProcessAndSave());
  // The id is part of the text, so a row that was kept and one that was written again can be told
  // apart.
  auto stored_taxonomies = [&] {
    return OK(doc_->GetConnection()->QueryManySql<std::string>(
        "SELECT ref || ' ' || name || ' ' || id FROM mrvx_taxonomies "
        "ORDER BY id"));
  };
  ASSERT_THAT(stored_taxonomies(), ElementsAre(HasSubstr("invoices")));

  model::Taxonomy first = InvoiceTaxonomy();
  first.Ref = "dup";
  first.Name = "A";
  model::Taxonomy second;
  // The shared ref makes the second insert fail after the first has gone through. The second
  // taxonomy has no taxons, so the three objects come from the first.
  second.Ref = "dup";
  second.Name = "B";
  ExtractionEngine engine(doc_, {first, second});
  ASSERT_OK(engine.ProcessAndSave());
  const uint64_t id = engine.taxonomies()[0]->ID;
  EXPECT_NE(id, 0u);
  // An id of 0 marks a taxonomy that was not stored.
  EXPECT_EQ(engine.taxonomies()[1]->ID, 0u);
  EXPECT_THAT(stored_taxonomies(), ElementsAre("dup A " + std::to_string(id)));
  EXPECT_EQ(Stored().size(), 3u);

  testkit::FailWrites(*doc_->GetConnection(), "INSERT", "mrvx_taxonomies",
                      "disk full");
  ASSERT_OK(ExtractionEngine(doc_, {InvoiceTaxonomy()}).ProcessAndSave());
  // The very first insert fails this time. The "dup" row was already deleted, so the table ends up
  // empty, yet the run succeeds and saves its three objects.
  EXPECT_THAT(stored_taxonomies(), ElementsAre());
  EXPECT_EQ(Stored().size(), 3u);
}

TEST_F(ExtractionEngineTest, EmptyTaxonomiesClearStoredResults) {
  TagInvoice();
  ASSERT_OK(ExtractionEngine(doc_, {InvoiceTaxonomy()}).ProcessAndSave());
  ASSERT_FALSE(Stored().empty());
  // Running with no taxonomies is not an error and not a no-op: the stored objects are removed and
  // the returned list is empty.
  auto roots = ExtractionEngine(doc_, {}).ProcessAndSave();
  ASSERT_OK(roots);
  EXPECT_TRUE(roots->empty());
  EXPECT_TRUE(Stored().empty());
}

TEST_F(ExtractionEngineTest, TaggedGroupUuidsNumberTheirCells) {
  // One tag name in cells 0, 1, 2 with one group uuid; a tag linked to two
  // nodes is one value.
  model::Taxonomy taxonomy;
  taxonomy.Ref = "t";
  taxonomy.Taxons.push_back(Group("row", {Field("cell")}));
  for (int i = 0; i < 3; ++i) {
    model::TagOptions options;
    options.GroupUuid = "G";
    // The cell index splits one group into rows: cell 0 keeps the uuid "G", while cells 1 and 2
    // get the index appended, "G1" and "G2".
    options.CellIndex = i;
    Tag(Node("word", "v" + std::to_string(i)), "row/cell", options);
  }
  // Both nodes carry the same tag with the same uuid, so their texts are joined with a space into
  // "a b" instead of making two rows.
  model::Tag shared = OK(model::NewTag("row/cell", ""));
  shared.GroupUuid = "H";
  ASSERT_OK(Node("word", "a")->AddTag(shared));
  ASSERT_OK(Node("word", "b")->AddTag(shared));
  ASSERT_OK(ExtractionEngine(doc_, {taxonomy}).ProcessAndSave());
  EXPECT_THAT(Stored(),
              UnorderedElementsAre("row G -: cell=v0", "row G1 -: cell=v1",
                                   "row G2 -: cell=v2", "row H -: cell=a b"));
}

TEST_F(ExtractionEngineTest, TagsWithoutAUuidAreOccurrencesOfTheirOwn) {
  // One stored tag without a uuid on three nodes is one value of them all;
  // another tag of its name without a uuid is the next row.
  model::Taxonomy taxonomy;
  taxonomy.Ref = "t";
  taxonomy.Taxons.push_back(Group("row", {Field("cell")}));
  model::Tag shared;
  shared.Name = "row/cell";
  for (const char* text : {"a", "b", "c"}) {
    ASSERT_OK(Node("word", text)->AddTag(shared));
  }
  // This tag equals the shared one in its name and in having no uuid, but it is added as a tag of
  // its own, so "d" must not be joined to "a b c".
  model::Tag other;
  other.Name = "row/cell";
  ASSERT_OK(Node("word", "d")->AddTag(other));
  ASSERT_OK(ExtractionEngine(doc_, {taxonomy}).ProcessAndSave());
  EXPECT_THAT(Stored(),
              UnorderedElementsAre(
                  "row 34b0c628-16d4-3e8a-9c44-f8d1bca70326 -: cell=a b c",
                  "row a19ac281-e046-3c9e-9e1b-54fa4fbd2075 -: cell=d"));
}

TEST_F(ExtractionEngineTest, PageAndLineNumbersBecomeDataFeatures) {
  model::ContentNodePtr page0 = Node("page", "");
  model::ContentNodePtr page1 =
      OK(doc_->CreateNodeWithOptions("page", "", false, root_, 1));
  (void)page0;
  // The index 4 is deliberately not the line's position: line_index repeats it, while line_number
  // is 1 for the sole line of the page. The page number is the page's index plus one, so index 1
  // gives 2.
  model::ContentNodePtr line =
      OK(doc_->CreateNodeWithOptions("line", "", false, page1, 4));
  Tag(Node("word", "x", line), "row/cell");
  model::Taxonomy taxonomy;
  taxonomy.Ref = "t";
  taxonomy.Taxons.push_back(Group("row", {Field("cell")}));
  auto roots = OK(ExtractionEngine(doc_, {taxonomy}).ProcessAndSave());
  ASSERT_EQ(roots.size(), 1u);
  const auto& features = *roots[0]->Attributes[0]->DataFeatures;
  EXPECT_EQ(features.at("page_number"), 2);
  EXPECT_EQ(features.at("line_index"), 4);
  EXPECT_EQ(features.at("line_number"), 1);
}

// One column of the row `id` of `table`, quoted (so that NULL and an empty
// text differ).
std::string RawColumn(db::Connection& conn, const std::string& table,
                      uint64_t id, const std::string& column) {
  // Table and column names cannot be bound as parameters, so they are put into the text; the
  // callers pass fixed names. The result is an SQL literal: NULL for a null, '' for an empty text.
  auto value = conn.QueryOneSql<std::string>(
      "SELECT quote(" + column + ") FROM " + table + " WHERE id = ?",
      static_cast<int64_t>(id));
  EXPECT_TRUE(value.has_value()) << table << " " << id << " " << column;
  // The marker equals none of the expected literals, so a missing row also fails the comparison in
  // the caller.
  return value.value_or("<none>");
}

// The extraction save binds every value as the extraction made it: a
// present empty text is '', an exception copied from a content exception
// carries the zero date-time text and an empty closing comment. The
// repositories' own writes of the same records store those as NULL.
TEST_F(ExtractionEngineTest, SaveBindsValuesAsGivenRepositoriesEmptyAsNull) {
  // A field tagged without a tag uuid; a blank field (its fallback enabled
  // without an expression: value and string value are the empty text); a
  // content exception on the number.
  model::Taxonomy taxonomy = InvoiceTaxonomy();
  taxonomy.Taxons[0].Children.push_back(Field("remark", ""));
  model::Taxon blank = Field("note");
  // This makes the engine create the attribute although no node is tagged "invoice/note". Its tag
  // uuid is therefore absent and stored as NULL, unlike the empty one of remark.
  blank.EnableFallbackExpression = true;
  taxonomy.Taxons[0].Children.push_back(blank);
  TagInvoice();
  model::TagOptions no_uuid;
  no_uuid.Uuid = "";
  // No group uuid either: a field of the invoice's row, as TagInvoice tags
  // it (a group uuid of its own would make an object of its own).
  no_uuid.GroupUuid = "";
  Tag(Node("word", "urgent"), "invoice/remark", no_uuid);
  model::ContentException check;
  check.Message = "check the number";
  check.Tag = "invoice/number";
  // Has to be added before the run, which copies it onto the number attribute because its tag is
  // that attribute's path.
  doc_->AddContentException(check);

  auto roots = OK(ExtractionEngine(doc_, {taxonomy}).ProcessAndSave());
  ASSERT_EQ(roots.size(), 1u);
  const model::DataObject& invoice = *roots[0];
  auto attribute = [&](const std::string& tag) {
    auto a = invoice.GetAttributeByName(tag);
    // The check does not end the test, so the lambda can return null; the assertion on all three
    // pointers below has to come before they are used.
    EXPECT_NE(a, nullptr) << tag;
    return a;
  };
  auto remark = attribute("remark");
  auto note = attribute("note");
  auto number = attribute("number");
  ASSERT_TRUE(remark && note && number);
  ASSERT_EQ(number->DataExceptions.size(), 1u);
  // A copy, because its id and uuid are changed further down while the attribute keeps the
  // exception as it was saved.
  model::DataException copied = number->DataExceptions[0];

  db::Connection& conn = *doc_->GetConnection();
  constexpr char kAttributes[] = "mrvx_data_attributes";
  constexpr char kExceptions[] = "mrvx_data_exceptions";
  constexpr char kZeroTime[] = "'0001-01-01 00:00:00+00:00'";
  struct ColumnCase {
    const char* table;
    uint64_t id;
    const char* column;
    std::string saved;  // as the extraction save binds it
    std::string again;  // as the record's repository writes it again
  };
  // The cases hold the ids as they are now, so the exception cases keep pointing at the saved row
  // after copied gets a new id. Where saved and again differ, the value is an empty text or the
  // zero time, which the repositories write as NULL.
  const std::vector<ColumnCase> cases = {
      {kAttributes, note->ID, "value", "''", "NULL"},
      {kAttributes, note->ID, "string_value", "''", "NULL"},
      {kAttributes, note->ID, "type_at_creation", "'STRING'", "'STRING'"},
      {kAttributes, note->ID, "tag_uuid", "NULL", "NULL"},
      {kAttributes, note->ID, "data_features", "'{}'", "'{}'"},
      {kAttributes, remark->ID, "tag_uuid", "''", "NULL"},
      {kAttributes, remark->ID, "value", "'urgent'", "'urgent'"},
      {kExceptions, copied.ID, "created_on", kZeroTime, "NULL"},
      {kExceptions, copied.ID, "updated_on", kZeroTime, "NULL"},
      {kExceptions, copied.ID, "closing_comment", "''", "NULL"},
      {kExceptions, copied.ID, "exception_details", "''", "NULL"},
      {kExceptions, copied.ID, "exception_type", "''", "NULL"},
      {kExceptions, copied.ID, "open", "0", "0"},
      {kExceptions, copied.ID, "data_attribute_id", std::to_string(number->ID),
       std::to_string(number->ID)},
      {kExceptions, copied.ID, "path", "'invoice/number'", "'invoice/number'"},
      {kExceptions, copied.ID, "exception_type_id", "NULL", "NULL"},
      {kExceptions, copied.ID, "tag", "NULL", "NULL"},
      {kExceptions, copied.ID, "group_uuid", "NULL", "NULL"},
  };
  // Must run before the updates below, which overwrite the attribute rows in place.
  for (const ColumnCase& c : cases) {
    EXPECT_EQ(RawColumn(conn, c.table, c.id, c.column), c.saved)
        << c.table << " " << c.column;
  }

  // The same records written by their repositories: the attributes over
  // their rows, the exception as a new row of its own.
  model::RepositoryManager& repos = *doc_->GetRepos();
  ASSERT_OK(repos.DataAttributes().Update(*note));
  ASSERT_OK(repos.DataAttributes().Update(*remark));
  const uint64_t saved_exception = copied.ID;
  // Id 0 and a changed uuid let Create add a second row next to the saved one instead of repeating
  // its identity.
  copied.ID = 0;
  copied.Uuid = "copy-" + copied.Uuid;
  ASSERT_OK(repos.DataExceptions().Create(copied));
  for (const ColumnCase& c : cases) {
    // Compared as string views, since comparing the two char pointers would compare addresses and
    // not the names.
    const bool exception = std::string_view(c.table) == kExceptions;
    // The table has to be checked along with the id: ids are counted per table, so an attribute
    // may have the same number as the saved exception. Only exception cases move on to the new
    // row.
    const uint64_t id = exception && c.id == saved_exception ? copied.ID : c.id;
    EXPECT_EQ(RawColumn(conn, c.table, id, c.column), c.again)
        << c.table << " " << c.column << " written again";
  }
}

TEST_F(ExtractionEngineTest, AnyNumberInTagDataIsAConfidence) {
  struct ConfidenceCase {
    const char* data;
    std::optional<float> confidence;
  };
  // A number counts whether written as an integer or a fraction, and 2 is not cut down to 1. A
  // number in quotes, a zero and a missing member all leave the confidence unset.
  const ConfidenceCase cases[] = {
      {R"({"confidence":1})", 1.0f},
      {R"({"confidence":0.5})", 0.5f},
      {R"({"confidence":2})", 2.0f},
      {R"({"confidence":"0.7"})", std::nullopt},
      {R"({"confidence":0})", std::nullopt},
      {R"({})", std::nullopt},
  };
  model::Taxonomy taxonomy;
  taxonomy.Ref = "t";
  taxonomy.Taxons.push_back(Group("row", {Field("cell")}));
  for (size_t i = 0; i < std::size(cases); ++i) {
    model::TagOptions options;
    // The number in the group uuid leads from a result back to its case, so the order of the roots
    // does not matter. With no cell index set, nothing is appended: "G3" stays "G3" and is read
    // back as case 3.
    options.GroupUuid = "G" + std::to_string(i);
    const std::string data = cases[i].data;
    options.Data = db::Bytes(data.begin(), data.end());
    Tag(Node("word", "v" + std::to_string(i)), "row/cell", options);
  }
  auto roots = OK(ExtractionEngine(doc_, {taxonomy}).ProcessAndSave());
  ASSERT_EQ(roots.size(), std::size(cases));
  for (const auto& root : roots) {
    const size_t i = std::stoul(root->Uuid.value_or("G").substr(1));
    ASSERT_LT(i, std::size(cases));
    ASSERT_EQ(root->Attributes.size(), 1u);
    EXPECT_EQ(root->Attributes[0]->Confidence, cases[i].confidence)
        << cases[i].data;
    // As stored.
    auto stored = OK(doc_->GetDataAttributes(root->ID));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].Confidence, cases[i].confidence) << cases[i].data;
  }
}

TEST(ExtractionHelpersTest, TruthOfValidationResults) {
  using formula::Value;
  struct TruthCase {
    Value value;
    bool want;
  };
  // Texts are false when empty or when they spell "false" in the tested capitals, with no
  // trimming: " false" and "0" are true. An empty list is false, but an empty text list is true.
  const TruthCase cases[] = {
      {Value(), false},
      {Value::Text("False"), false},
      {Value::Text(" false"), true},
      {Value::Text("0"), true},
      {Value::Text(""), false},
      {Value::Dec(Decimal::FromInt(0)), false},
      {Value::Dec(Decimal::FromInt(2)), true},
      {Value::Int(0), false},
      {Value::MakeList({}), false},
      {Value::MakeTextList({}), true},
      {Value::Bool(true), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsTrue(c.value), c.want) << c.value.String();
  }
}

TEST(ExtractionHelpersTest, NameBasedUuid) {
  // The value is the plain MD5 of "abc" with no namespace in front and the version 3 bits set:
  // 4fb0 becomes 3fb0 and d696 becomes 9696. A change here would alter the uuids of stored
  // objects.
  EXPECT_EQ(NameBasedUuid("abc"), "90015098-3cd2-3fb0-9696-3f7d28e17f72");
}

TEST(ExtractionHelpersTest, CutNeverSplitsACharacter) {
  struct CutCase {
    std::string text;
    size_t limit;
    std::string want;
  };
  // The limit counts bytes, and a character that does not fit whole is dropped. Two euro signs
  // take 3 bytes each, so a limit of 4 keeps one; the last character needs 4 bytes, so a limit of
  // 3 leaves nothing.
  const CutCase cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xC3\xA9", 2, "a"},                            // é is two bytes
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},  // €€
      {"\xF0\x9F\x98\x80", 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutUtf8(c.text, c.limit), c.want) << c.text << " " << c.limit;
  }
}

TEST(ExtractionHelpersTest, ObjectAttachedTwiceKeepsItsLastParent) {
  auto a = std::make_shared<model::DataObject>();
  auto b = std::make_shared<model::DataObject>();
  auto d = std::make_shared<model::DataObject>();
  // The first argument is the child, the second its new parent. Attaching to the same parent twice
  // must not list the child twice, and moving it to b must take it out of a completely.
  AttachDataObject(d, a);
  AttachDataObject(d, a);
  AttachDataObject(d, b);
  EXPECT_TRUE(a->Children.empty());
  EXPECT_THAT(b->Children, ElementsAre(d));
  EXPECT_EQ(d->Parent.lock(), b);
  // Never under itself or its descendant.
  AttachDataObject(b, d);
  EXPECT_TRUE(d->Children.empty());
  // Flatten returns the roots along with what is below them, with d after its parent b.
  EXPECT_THAT(Flatten({a, b}), ElementsAre(a, b, d));
}

}  // namespace
}  // namespace morvix::service::extraction
