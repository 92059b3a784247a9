// Taxonomies: their JSON form (every key, in order, read back and written
// again unchanged), lookups over the taxon tree, and the working records of
// extraction built on them.
#include "model/taxonomy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "model/extraction_records.h"
#include "model/taxonomy_json.h"
#include "testing/status_matchers.h"

namespace morvix::model {
namespace {

using ::morvix::testkit::HasErrorText;
using ::testing::HasSubstr;

// A taxon with every field set, and a child with every field empty: each
// key in its place, absent values as null, a present empty list as [].
constexpr char kFullTaxon[] =
    R"j({"ID":"t1","Name":"invoice","Label":"Invoice","ExternalName":"inv",)j"
    R"j("Description":"d \u003cb\u003e \u0026 \u2028","OverviewMarkdown":"# o",)j"
    R"j("SemanticDefinition":"SUM(x)","ParentID":"p","Path":"invoice",)j"
    R"j("Children":[%CHILD%],"Order":3,"SelectWeight":-2,"Color":"red",)j"
    R"j("GenerateName":true,"NotUserLabelled":true,"UserEditable":false,)j"
    R"j("Group":true,"Enabled":true,"Nullable":true,"NullValue":"n/a",)j"
    R"j("DenormalizeToChildren":true,"MultiValue":true,"TaxonType":"STRING",)j"
    R"j("ValuePath":"VALUE_ONLY","DataPath":"$.x","Expression":"a + b",)j"
    R"j("MetadataValue":"FILENAME","UsePostExpression":true,)j"
    R"j("PostExpression":"pe","EnableFallbackExpression":true,)j"
    R"j("FallbackExpression":"fe","EnableSerializationExpression":true,)j"
    R"j("SerializationExpression":"se","ValidationRules":[{"id":"v1",)j"
    R"j("name":"positive","exceptionId":"E1","description":"desc",)j"
    R"j("ruleFormula":"x \u003e 0","messageFormula":"'m'",)j"
    R"j("detailFormula":"'d'","conditionalFormula":"c",)j"
    R"j("supportArticleId":"s","disabled":false,"conditional":true,)j"
    R"j("overridable":false},{"name":"only"}],"ConditionalFormats":[{"ID":"cf",)j"
    R"j("Condition":"x\u003e1","Format":{"bold":true,"size":12.5}}],)j"
    R"j("Cardinality":"ONE","Options":[{"ID":"o","Label":"L","Value":"V"}],)j"
    R"j("SelectionOptions":[{"ID":"s","Label":"Red","Value":"r",)j"
    R"j("Description":"rd","Order":1}],"NodeTypes":["line","word"],)j"
    R"j("Synonyms":[],"LexicalRelations":[{"ID":"l","RelationType":"syn",)j"
    R"j("Target":"bill"}],"AdditionContexts":[{"ID":"a","Context":"ctx",)j"
    R"j("Description":"ad"}],"GuideProperties":{"GuidanceKey":true,)j"
    R"j("HelpText":"h","Examples":null,"Instructions":"i"},)j"
    R"j("TypeFeatures":{"decimalPlaces":2},"Properties":{},)j"
    R"j("Metadata":{"a":[1,"x",null],"b":{"c":false}}})j";

// Only the name is set. Plain strings, numbers and booleans are written with their zero values,
// while fields that can be absent, such as UserEditable, MultiValue and Cardinality, are written
// as null. Spliced in as a child, this also takes the round trip one level down the tree.
constexpr char kEmptyTaxon[] =
    R"j({"ID":"","Name":"amount","Label":"","ExternalName":"",)j"
    R"j("Description":"","OverviewMarkdown":"","SemanticDefinition":"",)j"
    R"j("ParentID":"","Path":"","Children":null,"Order":0,"SelectWeight":0,)j"
    R"j("Color":"","GenerateName":false,"NotUserLabelled":false,)j"
    R"j("UserEditable":null,"Group":false,"Enabled":false,"Nullable":false,)j"
    R"j("NullValue":"","DenormalizeToChildren":false,"MultiValue":null,)j"
    R"j("TaxonType":"","ValuePath":"","DataPath":"","Expression":"",)j"
    R"j("MetadataValue":null,"UsePostExpression":false,"PostExpression":"",)j"
    R"j("EnableFallbackExpression":false,"FallbackExpression":"",)j"
    R"j("EnableSerializationExpression":false,"SerializationExpression":"",)j"
    R"j("ValidationRules":null,"ConditionalFormats":null,"Cardinality":null,)j"
    R"j("Options":null,"SelectionOptions":null,"NodeTypes":null,)j"
    R"j("Synonyms":null,"LexicalRelations":null,"AdditionContexts":null,)j"
    R"j("GuideProperties":null,"TypeFeatures":null,"Properties":null,)j"
    R"j("Metadata":null})j";

std::string FullTaxonomyJson() {
  std::string taxon = kFullTaxon;
  // The marker %CHILD% is 7 characters long, which is the length passed here. If it were missing
  // from the text above, find would return npos and replace would throw std::out_of_range.
  taxon.replace(taxon.find("%CHILD%"), 7, kEmptyTaxon);
  // The dates cover both ends: a fraction of a second with an offset, and the zero time that
  // stands for a date not set.
  return R"j({"ID":7,"Ref":"tx","Name":"Invoices","Version":"1","Type":"DOC",)j"
         R"j("Enabled":true,"CreatedOn":"2024-05-01T09:30:00.25+02:00",)j"
         R"j("UpdatedOn":"0001-01-01T00:00:00Z","Description":"desc",)j"
         R"j("Taxons":[)j" +
         taxon + R"j(],"Metadata":null})j";
}

TEST(TaxonomyJsonTest, EveryKeyReadAndWrittenBackInOrder) {
  const std::string text = FullTaxonomyJson();
  ASSERT_OK_AND_ASSIGN(Taxonomy taxonomy, ParseTaxonomy(text));
  EXPECT_THAT(TaxonomyToJson(taxonomy), testkit::IsOkAndHolds(text));

  // A few fields as read.
  EXPECT_EQ(taxonomy.ID, 7u);
  // The offset +02:00 is kept rather than converted to UTC: 2 * 3600 = 7200 seconds.
  EXPECT_EQ(taxonomy.CreatedOn.OffsetSeconds(), 7200);
  ASSERT_EQ(taxonomy.Taxons.size(), 1u);
  const Taxon& t = taxonomy.Taxons[0];
  // The escapes are resolved on reading, so the field holds the characters themselves and the
  // writer has to escape them again.
  EXPECT_EQ(t.Description, "d <b> & \u2028");
  // An explicit false is kept apart from null, which would read as no value.
  EXPECT_EQ(t.UserEditable, std::optional<bool>(false));
  // The parent has [] and the child null for the same list. The model has to remember which it
  // was, or both would be written back alike.
  EXPECT_TRUE(t.Synonyms.present());
  EXPECT_FALSE(t.Children[0].Synonyms.present());
  EXPECT_TRUE(t.Properties.present());
  // Numbers in free-form maps are read as floats even when written as 2, and still come back out
  // as 2 in the round trip.
  EXPECT_TRUE(t.TypeFeatures.at("decimalPlaces").is_number_float());
  // The second rule gives just a name. Its other fields stay unset, which is why the writer leaves
  // them out instead of adding nulls, unlike the fields of a taxon.
  EXPECT_EQ(t.ValidationRules[1].Disabled, std::nullopt);
}

// Writing does not depend on which keys were read: missing ones appear with their zero value or
// null, under the standard spelling, so "ref" and "NAME" come back as "Ref" and "Name".
TEST(TaxonomyJsonTest, MinimalTaxonomyWritesEveryKey) {
  ASSERT_OK_AND_ASSIGN(Taxonomy t,
                       ParseTaxonomy(R"j({"ref":"r","NAME":"n"})j"));
  EXPECT_THAT(TaxonomyToJson(t),
              testkit::IsOkAndHolds(
                  R"j({"ID":0,"Ref":"r","Name":"n","Version":"","Type":"",)j"
                  R"j("Enabled":false,"CreatedOn":"0001-01-01T00:00:00Z",)j"
                  R"j("UpdatedOn":"0001-01-01T00:00:00Z","Description":"",)j"
                  R"j("Taxons":null,"Metadata":null})j"));
  // Keys in any case; lists present but empty stay [].
  ASSERT_OK_AND_ASSIGN(
      Taxonomy lower,
      ParseTaxonomy(R"j({"taxons":[{"name":"a","children":[]}],"x":1})j"));
  // The unknown key "x" in the input is skipped without an error.
  ASSERT_EQ(lower.Taxons.size(), 1u);
  EXPECT_EQ(lower.Taxons[0].Name, "a");
  EXPECT_THAT(TaxonsToJson(lower.Taxons),
              testkit::IsOkAndHolds(HasSubstr(R"j("Children":[],)j")));
}

// One misplaced value rejects the whole taxonomy, wherever it sits in the tree.
TEST(TaxonomyJsonTest, WrongKindsFail) {
  // Apart from the text that is not JSON, the cases are well-formed JSON with a value of the wrong
  // kind: an array for the root, a negative ID, text that is no date, a fraction for an integer,
  // or an object where a list belongs. Three of them place the fault below a taxon, to show that
  // nested values are checked as strictly as the top level.
  const char* cases[] = {
      R"j([1])j",
      R"j({"Ref":1})j",
      R"j({"Enabled":"yes"})j",
      R"j({"ID":-1})j",
      R"j({"CreatedOn":"yesterday"})j",
      R"j({"Taxons":{}})j",
      R"j({"Taxons":[{"Order":1.5}]})j",
      R"j({"Taxons":[{"Children":[{"NodeTypes":[1]}]}]})j",
      R"j({"Taxons":[{"ValidationRules":[{"disabled":"no"}]}]})j",
      R"j({"Taxons":[{"GuideProperties":[]}]})j",
      R"j({"Metadata":[]})j",
      R"j(not json)j",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(ParseTaxonomy(text).has_value()) << text;
  }
  // The message names the JSON kind that was found and the type and field it was meant for, not
  // the position in the tree.
  EXPECT_THAT(ParseTaxonomy(R"j({"Taxons":[{"Order":"1"}]})j"),
              HasErrorText(HasSubstr(
                  R"j(cannot unmarshal string into field "Taxon.Order")j")));
}

// A null in place of the list reads as an empty list, while a single taxonomy object that is not
// wrapped in a list is an error.
TEST(TaxonomyJsonTest, TaxonomyListsReadNullAsNone) {
  EXPECT_THAT(ParseTaxonomies("null"),
              testkit::IsOkAndHolds(::testing::IsEmpty()));
  ASSERT_OK_AND_ASSIGN(auto list, ParseTaxonomies(R"j([{"Ref":"a"},null])j"));
  // A null element is not dropped: it takes its place in the list, so the positions of the others
  // hold.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Ref, "a");
  EXPECT_FALSE(ParseTaxonomies(R"j({"Ref":"a"})j").has_value());
}

// Builds a taxon with a name and a path, leaving the other fields at their defaults.
Taxon Named(std::string name, std::string path) {
  Taxon t;
  t.Name = std::move(name);
  t.Path = std::move(path);
  return t;
}

// Two taxons share the path "dup", one nested and one at the top level, so the result reveals the
// order of the search.
TEST(TaxonomyTest, FindTaxonByPathIsPreOrderAndCountsEveryTaxon) {
  Taxonomy taxonomy;
  Taxon first = Named("a", "x");
  Taxon deep = Named("deep", "dup");
  first.Children.push_back(deep);
  taxonomy.Taxons.push_back(first);
  taxonomy.Taxons.push_back(Named("second", "dup"));
  taxonomy.Taxons.push_back(Named("third", "z"));

  // The child is met before its parent's next sibling.
  const Taxon* found = std::as_const(taxonomy).FindTaxonByPath("dup");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name, "deep");
  EXPECT_EQ(taxonomy.FindTaxonByPath("z")->Name, "third");
  EXPECT_EQ(taxonomy.FindTaxonByPath("missing"), nullptr);
  // Counts nested taxons as well: a, deep, second and third make four.
  EXPECT_EQ(taxonomy.GetTotalTaxons(), 4);
  EXPECT_EQ(Taxonomy().GetTotalTaxons(), 0);
  // Without a path of its own a taxon falls back to its name.
  EXPECT_EQ(Named("n", "").GetPath(), "n");
  EXPECT_EQ(Named("n", "p").GetPath(), "p");
}

TEST(TaxonomyTest, ParentPaths) {
  // The parent is what comes before the last slash: "a/b/c" gives "a/b". With no slash, or with
  // the only slash at the front, nothing comes before it and the parent is empty.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"invoice", ""},  {"invoice/lines", "invoice"},
      {"/invoice", ""}, {"a/b/c", "a/b"},
  };
  for (const auto& [path, parent] : cases) {
    EXPECT_EQ(GetParentPath(path), parent) << path;
  }

  // The key of a group's parent, below the group it hangs under.
  struct GroupKeyCase {
    const char* above;
    const char* parent_uuid;
    const char* parent_path;
    const char* key;
  };
  // The parent uuid comes first: it is appended to the path above, or stands alone when that is
  // empty. Without a uuid the parent path is used as it is, without the path above in front:
  // "invoice" and "p" give "p". Only when both are empty does the path above serve as the key.
  const GroupKeyCase groups[] = {
      {"invoice", "u1", "", "invoice/u1"},
      {"", "u1", "", "u1"},
      {"invoice", "", "p", "p"},
      {"invoice", "", "", "invoice"},
      {"", "", "", ""},
  };
  for (const auto& c : groups) {
    TaggedNodeGroup group;
    group.ParentUuid = c.parent_uuid;
    group.ParentPath = c.parent_path;
    EXPECT_EQ(group.GetParentPathBelow(c.above), c.key)
        << c.above << " " << c.parent_uuid;
  }
}

// A new entry starts as its own group, GroupPath being equal to Path, with no parents and no data
// objects.
TEST(EnrichedTaxonTest, NewEnrichedTaxonStandsForItself) {
  auto taxonomy = std::make_shared<Taxonomy>();
  auto amount =
      std::make_shared<Taxon>(Named("amount", "invoice/lines/amount"));
  const auto e = NewEnrichedTaxon(amount, taxonomy);
  EXPECT_EQ(e->Path, "invoice/lines/amount");
  EXPECT_EQ(e->GroupPath, "invoice/lines/amount");
  // Compares the pointers, not the contents: the entry refers to the caller's taxon and taxonomy,
  // so a change made through one is seen through the other.
  EXPECT_EQ(e->Taxon, amount);
  EXPECT_EQ(e->Taxonomy, taxonomy);
  EXPECT_TRUE(e->AllParents.empty());
  EXPECT_TRUE(e->DataObjects.empty());
}

TEST(ExternalHelperTest, SelectCollectsTextsAndIntegerIds) {
  const ExternalHelper helper;
  auto select = [&](const char* json) {
    // The parsed value lives only until the lambda returns, while the result is read after that,
    // so what the checks look at must not point into it.
    JsonValue v = JsonValue::parse(json);
    return helper.Select(&v);
  };
  // The texts "12" and "May" are joined by a space, and the bare 5 between them is skipped. Of the
  // ids, 3 and -2 are integers and are kept; 4.5 and the string "7" are dropped.
  ExternalHelper joined =
      select(R"j([{"normalized_text":"12","node_uuid_list":[3,4.5,"7",-2]},)j"
             R"j(5,{"normalized_text":"May"}])j");
  EXPECT_EQ(joined.Value, JsonValue("12 May"));
  EXPECT_EQ(joined.NodeUUIDs, (std::vector<int64_t>{3, -2}));

  // When the first text is not a string it becomes the value as it is, with its JSON type, and the
  // later "May" is not added to it.
  ExternalHelper number =
      select(R"j([{"normalized_text":12},{"normalized_text":"May"}])j");
  EXPECT_EQ(number.Value, JsonValue(12));

  // A single object is accepted without a list around it, and its text may be any JSON value, here
  // an object that is passed on whole.
  ExternalHelper one =
      select(R"j({"normalized_text":{"a":1},"node_uuid_list":[1,2]})j");
  EXPECT_EQ(one.Value, JsonValue::parse(R"j({"a":1})j"));
  EXPECT_EQ(one.NodeUUIDs, (std::vector<int64_t>{1, 2}));

  // Input that is neither an object nor a list, or a null pointer, gives a result without a value
  // instead of an error.
  EXPECT_FALSE(select(R"j("text")j").Value.has_value());
  EXPECT_FALSE(helper.Select(nullptr).Value.has_value());
  // Select returns its findings in a new helper; the one it was called on is still empty after the
  // calls above.
  EXPECT_TRUE(helper.NodeUUIDs.empty());
}

}  // namespace
}  // namespace morvix::model
