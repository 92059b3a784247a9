#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>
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
    ASSERT_OK(doc_->SetContentNode(root_));
  }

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
  const std::string invoice = NameBasedUuid("invoice:0");
  EXPECT_THAT(Stored(),
              ElementsAre("invoice " + invoice + " -: number=INV-1",
                          "invoice/lines " + NameBasedUuid("invoice/lines:0") +
                              " " + invoice + ": amount=10.50 description=Pens",
                          "invoice/lines " + NameBasedUuid("invoice/lines:1") +
                              " " + invoice + ": amount=3 description=Ink"));
  // Typed values come from conversion; the run is repeatable.
  auto attributes = OK(doc_->GetDataAttributes((*roots)[0]->Children[0]->ID));
  EXPECT_EQ(attributes[0].DecimalValue, 10.5);
  std::vector<std::string> first = Stored();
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
  for (const char* table : {"mrvx_data_attributes", "mrvx_data_objects"}) {
    testkit::FailWrites(*doc_->GetConnection(), "INSERT", table, "disk full");
    EXPECT_THAT(engine.ProcessAndSave(),
                HasErrorText(HasSubstr("failed to save data objects")));
    EXPECT_EQ(Stored(), before) << table;
    testkit::AllowWrites(*doc_->GetConnection(), "INSERT", table);
  }
  testkit::FailWrites(*doc_->GetConnection(), "DELETE", "mrvx_data_objects",
                      "locked");
  EXPECT_THAT(
      engine.ProcessAndSave(),
      HasErrorText(HasSubstr("failed to delete existing data objects")));
  EXPECT_EQ(Stored(), before);
}

TEST_F(ExtractionEngineTest, EmptyTaxonomiesClearStoredResults) {
  TagInvoice();
  ASSERT_OK(ExtractionEngine(doc_, {InvoiceTaxonomy()}).ProcessAndSave());
  ASSERT_FALSE(Stored().empty());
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
    options.CellIndex = i;
    Tag(Node("word", "v" + std::to_string(i)), "row/cell", options);
  }
  model::Tag shared = OK(model::NewTag("row/cell", ""));
  shared.GroupUuid = "H";
  ASSERT_OK(Node("word", "a")->AddTag(shared));
  ASSERT_OK(Node("word", "b")->AddTag(shared));
  ASSERT_OK(ExtractionEngine(doc_, {taxonomy}).ProcessAndSave());
  EXPECT_THAT(Stored(),
              UnorderedElementsAre("row G -: cell=v0", "row G1 -: cell=v1",
                                   "row G2 -: cell=v2", "row H -: cell=a b"));
}

TEST_F(ExtractionEngineTest, PageAndLineNumbersBecomeDataFeatures) {
  model::ContentNodePtr page0 = Node("page", "");
  model::ContentNodePtr page1 =
      OK(doc_->CreateNodeWithOptions("page", "", false, root_, 1));
  (void)page0;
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

// Every column of the row `id` of `table`, quoted (so that NULL and an empty
// text differ); without its id and uuid when `without_keys`.
std::string RawRow(db::Connection& conn, const std::string& table,
                   uint64_t id, bool without_keys = false) {
  auto columns = conn.QueryManySql<std::string>(
      "SELECT name FROM pragma_table_info(?) ORDER BY cid", table);
  EXPECT_TRUE(columns.has_value());
  std::string select = "SELECT ''";
  for (const std::string& column :
       columns.value_or(std::vector<std::string>())) {
    if (without_keys && (column == "id" || column == "uuid")) continue;
    select += " || '|' || quote(" + column + ")";
  }
  auto row = conn.QueryOneSql<std::string>(
      select + " FROM " + table + " WHERE id = ?", static_cast<int64_t>(id));
  EXPECT_TRUE(row.has_value()) << table << " " << id;
  return row.value_or("<none>");
}

TEST_F(ExtractionEngineTest, SavedRecordsAreTheRowsTheirRepositoriesWrite) {
  // Empty texts: a field without a type, a tag without a uuid, a data
  // exception without details, type or severity.
  model::Taxonomy taxonomy = InvoiceTaxonomy();
  taxonomy.Taxons[0].Children.push_back(Field("remark", ""));
  TagInvoice();
  model::TagOptions no_uuid;
  no_uuid.Uuid = "";
  Tag(Node("word", "urgent"), "invoice/remark", no_uuid);
  model::ContentException check;
  check.Message = "check the number";
  check.Tag = "invoice/number";
  doc_->AddContentException(check);

  auto roots = OK(ExtractionEngine(doc_, {taxonomy}).ProcessAndSave());
  db::Connection& conn = *doc_->GetConnection();
  model::RepositoryManager& repos = *doc_->GetRepos();
  std::vector<model::DataObject*> objects;
  for (const auto& root : roots) {
    objects.push_back(root.get());
    for (const auto& child : root->Children) objects.push_back(child.get());
  }
  int attributes = 0;
  int exceptions = 0;
  for (model::DataObject* object : objects) {
    const std::string stored = RawRow(conn, "mrvx_data_objects", object->ID);
    ASSERT_OK(repos.DataObjects().Update(*object));
    EXPECT_EQ(RawRow(conn, "mrvx_data_objects", object->ID), stored);
    std::vector<model::DataException> written = object->DataExceptions;
    for (const auto& a : object->Attributes) {
      ++attributes;
      const std::string row = RawRow(conn, "mrvx_data_attributes", a->ID);
      ASSERT_OK(repos.DataAttributes().Update(*a));
      EXPECT_EQ(RawRow(conn, "mrvx_data_attributes", a->ID), row)
          << a->Tag.value_or("");
      written.insert(written.end(), a->DataExceptions.begin(),
                     a->DataExceptions.end());
    }
    // An exception written again by its repository, as a new row with its
    // own id and uuid, is the same row.
    for (model::DataException& e : written) {
      ++exceptions;
      const std::string row =
          RawRow(conn, "mrvx_data_exceptions", e.ID, /*without_keys=*/true);
      e.ID = 0;
      e.Uuid = "copy-" + e.Uuid;
      ASSERT_OK(repos.DataExceptions().Create(e));
      EXPECT_EQ(RawRow(conn, "mrvx_data_exceptions", e.ID, true), row);
    }
  }
  EXPECT_EQ(attributes, 6);
  EXPECT_EQ(exceptions, 1);
}

TEST_F(ExtractionEngineTest, AnyNumberInTagDataIsAConfidence) {
  struct ConfidenceCase {
    const char* data;
    std::optional<float> confidence;
  };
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
  EXPECT_EQ(NameBasedUuid("abc"), "90015098-3cd2-3fb0-9696-3f7d28e17f72");
}

TEST(ExtractionHelpersTest, CutNeverSplitsACharacter) {
  struct CutCase {
    std::string text;
    size_t limit;
    std::string want;
  };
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
  AttachDataObject(d, a);
  AttachDataObject(d, a);
  AttachDataObject(d, b);
  EXPECT_TRUE(a->Children.empty());
  EXPECT_THAT(b->Children, ElementsAre(d));
  EXPECT_EQ(d->Parent.lock(), b);
  // Never under itself or its descendant.
  AttachDataObject(b, d);
  EXPECT_TRUE(d->Children.empty());
  EXPECT_THAT(Flatten({a, b}), ElementsAre(a, b, d));
}

}  // namespace
}  // namespace morvix::service::extraction
