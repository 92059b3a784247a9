// Stored taxonomies (their taxon JSON), the validations record, document
// taxon validations and the knowledge tables, as written and read back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "model/knowledge_repositories.h"
#include "model/taxonomy_repositories.h"
#include "storage_fixture.h"
#include "testing/status_matchers.h"

namespace morvix::storage {
namespace {

using ::morvix::testkit::HasErrorText;
using ::testing::HasSubstr;

// Row reads a table back as plain text, so tests can check the stored columns themselves, apart
// from the repositories' own reading code.
class TaxonomyKnowledgeTest : public StorageTest {
 protected:
  // Each row's columns as texts ("NULL" for NULL), joined with "|", rows
  // in id order joined with newlines. `columns` is a list "a, b, c".
  std::string Row(const std::string& columns, const std::string& table) {
    std::string select;
    size_t count = 0;
    // Splits on ", " and wraps each name, so "a, b" becomes "CAST(a AS TEXT), CAST(b AS TEXT)"
    // with count 2. At the last name find gives npos: substr takes the rest, and start becomes
    // npos, which ends the loop after a final ++count.
    for (size_t start = 0; start != std::string::npos; ++count) {
      size_t comma = columns.find(", ", start);
      std::string name = columns.substr(start, comma - start);
      select += (select.empty() ? "" : ", ") + ("CAST(" + name + " AS TEXT)");
      start = comma == std::string::npos ? comma : comma + 2;
    }
    std::string out;
    Status st = conn_->QueryEachSql(
        "SELECT " + select + " FROM " + table + " ORDER BY id",
        [&](db::RowReader& r) -> Status {
          if (!out.empty()) out += "\n";
          for (size_t i = 0; i < count; ++i) {
            // Optional, so that SQL NULL shows as "NULL" while an empty text stays empty between
            // the bars.
            std::optional<std::string> v;
            MORVIX_TRY(r.Read(v));
            out += (i > 0 ? "|" : "") + v.value_or("NULL");
          }
          return {};
        });
    // Row returns a value, which rules out a fatal ASSERT; after a failure the caller gets the
    // rows gathered so far.
    EXPECT_TRUE(st.has_value()) << st.error().Text();
    return out;
  }
};

TEST_F(TaxonomyKnowledgeTest, TaxonomyColumnsAndTaxonJson) {
  model::TaxonomyRepository& repo = manager_->Taxonomies();
  model::Taxonomy empty;
  empty.Ref = "empty";
  empty.Description = "not stored";
  empty.Metadata = model::JsonMap{{"not", "stored"}};
  ASSERT_OK(repo.Create(empty));
  EXPECT_NE(empty.ID, 0u);

  model::Taxonomy full;
  full.Ref = "full";
  full.Name = "n";
  full.Version = "2";
  full.Enabled = true;
  full.CreatedOn = Time::FromUnix(1714548600, 0);
  model::Taxon parent;
  parent.Name = "p";
  // Marks the empty list as present, so it is written as []; leaf leaves it unmarked and gets
  // null.
  parent.Children.set_present(true);
  model::TaxonValidation rule;
  rule.Name = "r";
  rule.Disabled = false;
  parent.ValidationRules.push_back(rule);
  model::Taxon leaf;
  leaf.Name = "leaf";
  full.Taxons = {parent, leaf};
  ASSERT_OK(repo.Create(full));

  // An empty Name is stored as empty text, an unset Version as NULL. Unix time 1714548600 is
  // 2024-05-01 07:30:00 UTC. StartsWith stops where the taxon JSON opens; its parts are checked
  // below.
  EXPECT_THAT(
      Row("ref, name, version, taxonomy_type, enabled, created_on, "
          "updated_on, taxonomy_data",
          "mrvx_taxonomies"),
      ::testing::StartsWith(
          "empty||NULL|NULL|0|NULL|NULL|\n"
          "full|n|2|NULL|1|2024-05-01 07:30:00+00:00|NULL|[{\"ID\":\"\","));
  auto data = conn_->QueryOneSql<std::string>(
      "SELECT taxonomy_data FROM mrvx_taxonomies WHERE ref = 'full'");
  ASSERT_TRUE(data.has_value());
  EXPECT_THAT(*data, HasSubstr(R"("Name":"p",)"));
  EXPECT_THAT(*data, HasSubstr(R"("Children":[],)"));
  EXPECT_THAT(*data, HasSubstr(R"("Children":null,)"));
  // Rule fields left unset are omitted, while disabled is written although false, because false
  // differs from unset.
  EXPECT_THAT(
      *data, HasSubstr(R"("ValidationRules":[{"name":"r","disabled":false}])"));
  EXPECT_THAT(Row("taxonomy_data", "mrvx_taxonomies"),
              ::testing::Not(HasSubstr("not stored")));

  model::Taxonomy clash;
  clash.Ref = "full";
  // A refused insert must leave the ID at 0, so the object does not look stored.
  EXPECT_THAT(repo.Create(clash), HasErrorText(HasSubstr("UNIQUE")));
  EXPECT_EQ(clash.ID, 0u);
  // Deleting an id that no row has succeeds.
  ASSERT_OK(repo.Delete(12345));
  ASSERT_OK(repo.Delete(empty.ID));
  ASSERT_OK(repo.DeleteAll());
  EXPECT_EQ(Row("ref", "mrvx_taxonomies"), "");
}

TEST_F(TaxonomyKnowledgeTest, ValidationsRecord) {
  model::ValidationRepository& repo = manager_->Validations();
  EXPECT_THAT(repo.Get(), testkit::IsOkAndHolds(::testing::Eq(std::nullopt)));
  // A row whose column is NULL gives a record with default fields, unlike an empty table, which
  // gives nullopt.
  Exec("INSERT INTO mrvx_validations (validations) VALUES (NULL)");
  ASSERT_OK_AND_ASSIGN(auto empty, repo.Get());
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->ID, 0u);
  EXPECT_EQ(empty->Validations, "");
  // Keys match regardless of case, the unknown x is skipped, and the ID 3 comes from the JSON
  // text.
  Exec(
      "DELETE FROM mrvx_validations; INSERT INTO mrvx_validations "
      "(validations) VALUES ('{\"id\":3,\"VALIDATIONS\":\"[]\",\"x\":1}')");
  ASSERT_OK_AND_ASSIGN(auto read, repo.Get());
  EXPECT_EQ(read->ID, 3u);
  EXPECT_EQ(read->Validations, "[]");
  // A number where text is expected makes Get fail instead of giving "". DeleteAll still clears
  // such a row.
  Exec("UPDATE mrvx_validations SET validations = '{\"Validations\":5}'");
  EXPECT_FALSE(repo.Get().has_value());
  ASSERT_OK(repo.DeleteAll());
  EXPECT_THAT(repo.Get(), testkit::IsOkAndHolds(::testing::Eq(std::nullopt)));
}

TEST_F(TaxonomyKnowledgeTest, DocumentTaxonValidationColumns) {
  model::DocumentTaxonValidationRepository& repo =
      manager_->DocumentTaxonValidations();
  model::TaxonValidation rule;
  rule.Name = "r";
  rule.RuleFormula = "x > 0";
  rule.Disabled = true;
  rule.Conditional = false;
  ASSERT_OK(
      repo.Create({.TaxonomyRef = "tx", .TaxonPath = "a", .Validation = rule}));
  ASSERT_OK(repo.Create(
      {.TaxonomyRef = "tx", .TaxonPath = "b", .Validation = std::nullopt}));
  // A flag set to false is stored as 0 and an unset one as NULL; without a rule, the rule columns
  // read here are all NULL.
  EXPECT_EQ(Row("taxon_path, validation_name, rule_formula, disabled, "
                "conditional, overridable, exception_id",
                "mrvx_document_taxon_validations"),
            "a|r|x > 0|1|0|NULL|NULL\nb|NULL|NULL|NULL|NULL|NULL|NULL");
  Exec(
      "UPDATE mrvx_document_taxon_validations SET overridable = 2 WHERE "
      "taxon_path = 'a'");
  ASSERT_OK_AND_ASSIGN(auto all, repo.FindAll());
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].Validation->Disabled, true);
  EXPECT_EQ(all[0].Validation->Conditional, false);
  EXPECT_EQ(all[0].Validation->Overridable, false);  // 2 is not 1
  // A row stored without a rule does not read back as nullopt: it gets a Validation with an empty
  // Name and Disabled unset.
  ASSERT_TRUE(all[1].Validation.has_value());
  EXPECT_EQ(all[1].Validation->Name, "");
  EXPECT_EQ(all[1].Validation->Disabled, std::nullopt);
}

TEST_F(TaxonomyKnowledgeTest, KnowledgeItemsOrderAndFlags) {
  model::KnowledgeItemRepository& repo = manager_->KnowledgeItems();
  std::vector<model::KnowledgeItem> items(3);
  items[0].Uuid = "two";
  items[0].SequenceOrder = 2;
  items[1].Uuid = "none";
  items[2].Uuid = "one";
  items[2].SequenceOrder = 1;
  items[2].Active = true;
  items[2].Properties = model::JsonMap{{"k", 1}};
  ASSERT_OK(repo.ReplaceAll(items));
  EXPECT_NE(items[2].ID, 0);
  // Sets column values directly to test how they are read: active NULL and 1 give true but 2 gives
  // false, and a knowledge_item_type that is not JSON gives nullopt without failing the whole
  // read.
  Exec(
      "UPDATE mrvx_knowledge_items SET sequence_order = NULL, active = NULL "
      "WHERE uuid = 'none'; UPDATE mrvx_knowledge_items SET active = 2 "
      "WHERE uuid = 'two'; UPDATE mrvx_knowledge_items SET "
      "knowledge_item_type = 'not json' WHERE uuid = 'one'");
  // Row sorts by id, so this is insertion order. FindAll below goes by sequence order, where the
  // NULL reads as 0 and comes first.
  EXPECT_EQ(
      Row("uuid, sequence_order, active, properties", "mrvx_knowledge_items"),
      "two|2|2|NULL\nnone|NULL|NULL|NULL\none|1|1|{\"k\":1}");
  ASSERT_OK_AND_ASSIGN(auto read, repo.FindAll());
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].Uuid, "none");
  EXPECT_EQ(read[0].SequenceOrder, 0);
  EXPECT_TRUE(read[0].Active);
  EXPECT_EQ(read[1].Uuid, "one");
  EXPECT_TRUE(read[1].Active);
  EXPECT_EQ(read[1].KnowledgeItemType, std::nullopt);
  EXPECT_EQ(read[2].Uuid, "two");
  EXPECT_FALSE(read[2].Active);

  model::KnowledgeItem bad;
  bad.Uuid = "nan";
  // JSON has no NaN, so Create refuses the item and the table keeps its three rows.
  bad.Properties = model::JsonMap{{"x", NAN}};
  EXPECT_FALSE(repo.Create(bad).has_value());
  EXPECT_EQ(repo.FindAll()->size(), 3u);
  ASSERT_OK(manager_->KnowledgeFeatures().DeleteAll());
}

TEST_F(TaxonomyKnowledgeTest, DocumentKnowledgeFeatureMaps) {
  model::DocumentKnowledgeFeatureRepository& repo =
      manager_->DocumentKnowledgeFeatures();
  std::vector<model::DocumentKnowledgeFeature> features(3);
  features[0].Properties = model::JsonMap{};
  features[1].KnowledgeFeatureRef = "ref";
  features[2].Properties = model::JsonMap{{"bad", NAN}};
  // Unlike KnowledgeItems().Create with a NaN, this write succeeds and stores NULL for that map.
  // An empty map is stored as {}, so it stays distinct from an absent one when read.
  ASSERT_OK(repo.ReplaceAll(features));
  EXPECT_EQ(Row("knowledge_feature_ref, properties",
                "mrvx_document_knowledge_features"),
            "NULL|{}\nref|NULL\nNULL|NULL");
  ASSERT_OK_AND_ASSIGN(auto read, repo.FindAll());
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0].Properties, model::JsonMap{});
  EXPECT_EQ(read[1].Properties, std::nullopt);
  EXPECT_EQ(read[1].KnowledgeFeatureRef, "ref");
}

}  // namespace
}  // namespace morvix::storage
