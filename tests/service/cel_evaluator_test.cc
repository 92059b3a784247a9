// The expression evaluator over the document model's records: caching of
// environments and programs, error texts, the system's functions, the
// record maps and their cycles, and the Groovy-style external-data form with
// its helper.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "cache/expiring_cache_service.h"
#include "service/cel/expression_evaluator.h"
#include "service/cel/text_form.h"
#include "service/document_options.h"
#include "service/document_service.h"

namespace morvix::service::cel {
namespace {

using model::JsonValue;

// Folds both outcomes into one string so a single EXPECT_EQ checks failure, type and content
// together. An int 3 gives "int:3" and a string 3 gives "string:3", so a result of the wrong type
// fails even when its text is right; a null gives "null_type:<nil>".
std::string Show(const Result<Value>& r) {
  if (!r) return "error: " + r.error().Text();
  return std::string(TypeNameOf(*r)) + ":" + DefaultText(*r);
}

// A data object "invoice/lines" under a parent "invoice", with one
// attribute that carries tag metadata pointing back at both, and two
// exceptions.
struct Records {
  // Builds a graph with loops on purpose: parent and object refer to each other, and the tag
  // metadata leads from the attribute back to the object and to the attribute itself. RecordMaps
  // depends on these loops to show where expansion stops, so removing a link changes its expected
  // texts.
  Records() {
    parent = std::make_shared<model::DataObject>();
    parent->ID = 1;
    parent->Uuid = "p-1";
    parent->Path = "invoice";
    object = std::make_shared<model::DataObject>();
    object->ID = 2;
    object->Uuid = "o-2";
    object->Path = "invoice/lines";
    object->ParentID = 1;
    object->Parent = parent;
    // 1705312800 seconds is 2024-01-15 10:00:00 UTC, the text the timestamp cases expect.
    object->CreatedOn = Time::FromUnix(1705312800, 0);
    object->Lineage = model::DataLineage{.StoreRef = "store"};
    auto taxon = std::make_shared<model::Taxon>();
    taxon->Name = "lines";
    taxon->Group = true;
    object->Taxon = taxon;
    parent->Children.push_back(object);
    attribute = std::make_shared<model::DataAttribute>();
    attribute->ID = 5;
    attribute->Uuid = "a-5";
    attribute->DataObjectID = 2;
    attribute->Value = "12.50";
    attribute->Tag = "amount";
    attribute->DecimalValue = 12.5;
    // A float on purpose: widened to double it reads 0.8999999761581421, which RecordMaps expects
    // instead of 0.9.
    attribute->Confidence = 0.9f;
    attribute->CreatedOn = Time::FromUnix(1705312800, 0);
    // One value of each shape, so the cases can tell int 5 from double 2.5 and reach a nested map.
    // The keys are not in sorted order here, while the expected texts list them sorted.
    attribute->DataFeatures = model::JsonMap{
        {"currency", "EUR"}, {"n", 5}, {"f", 2.5}, {"nested", {{"k", 1}}}};
    model::TagMetadata tm;
    tm.ID = 9;
    tm.DataObject = object;
    tm.DataAttribute = attribute;
    // The middle member is zero and so is missing from the expected map, which shows only
    // ParentSelector and ScaledBoundingBox.
    tm.Metadata = model::ExtractedTagMetadata{{1, 2, 3, 4}, 0, "page"};
    attribute->TagMetadata.push_back(tm);
    // Both exceptions carry attribute id 5 but different messages, so a case can show that the
    // second one keeps the id and is still the one found at index 1.
    for (int i = 0; i < 2; ++i) {
      model::DataException e;
      e.Message = "problem " + std::to_string(i);
      e.DataAttributeID = 5;
      e.CreatedOn = Time::FromUnix(1705312800, 0);
      attribute->DataExceptions.push_back(e);
    }
    object->Attributes.push_back(attribute);
  }

  std::shared_ptr<model::DataObject> parent, object;
  std::shared_ptr<model::DataAttribute> attribute;
};

// GoogleTest makes a new fixture object for each test, so the item and miss counts asserted below
// start from an empty cache and do not depend on test order.
class CelEvaluatorTest : public ::testing::Test {
 protected:
  // Makes a new evaluator for each call, so whatever one call leaves for the next has to be in
  // cache_. That is how the tests can count cached environments and programs across calls.
  Result<Value> Eval(std::string_view text, const Variables& vars) {
    return CelExpressionEvaluator(nullptr, nullptr, *cache_)
        .EvaluateExpression(text, vars);
  }

  std::unique_ptr<cache::ExpiringCacheService> cache_ =
      cache::NewExpiringCacheService();
};

// The hash is dropped wherever it stands, with or without spaces around the operators, and more
// than once in a text.
TEST_F(CelEvaluatorTest, HashBeforeNamesIsDropped) {
  Variables vars{{"value", Value::Int(3)}};
  for (const char* text : {"#value > 0", "value > 0", "#value>0 && #value<9"}) {
    EXPECT_EQ(Show(Eval(text, vars)), "bool:true") << text;
  }
  // The drop works on the text and reaches into string literals: '#' becomes an empty literal, so
  // the result is 3 and not #3.
  EXPECT_EQ(Show(Eval("'#' + string(#value)", vars)), "string:3");
}

TEST_F(CelEvaluatorTest, EnvironmentsByNamesProgramsByText) {
  EXPECT_EQ(Show(Eval("value + 1", {{"value", Value::Int(1)}})), "int:2");
  EXPECT_EQ(Show(Eval("value + 1",
                      {{"value", Value::Int(2)}, {"extra", Value::Int(0)}})),
            "int:3");
  // The two calls supplied different sets of names, {value} and {value, extra}, hence two
  // environments; their text was the same, hence one program. The counts must be read before the
  // next call, which supplies a third set of names.
  EXPECT_EQ(cache_->GetStats(kCelEnvCache).ItemCount, 2);
  EXPECT_EQ(cache_->GetStats(kCelProgramCache).ItemCount, 1);
  // The program is shared by texts, so a variable the call does not supply
  // fails at evaluation.
  EXPECT_EQ(Show(Eval("value + 1", {})),
            "error: failed to evaluate expression: no such attribute(s): "
            "value");
  // Names are sorted and joined with commas, so the order in which a caller lists its variables
  // does not lead to a second environment.
  EXPECT_EQ(EnvCacheKey(
                {"metadata", "attribute", "family", "document", "dataObject"}),
            "attribute,dataObject,document,family,metadata");
  EXPECT_EQ(EnvCacheKey({}), "");
}

// The doubled hash shows the two steps of the conversion: the message quotes '#value +' as the
// source, with one hash already gone, and 'value +' as the text compiled. That text has 7
// characters, so the end of input is reported at column 8, after seven dots.
TEST_F(CelEvaluatorTest, CompileFailuresNameBothTextsAndAreNotCached) {
  const std::string want =
      "error: failed to compile expression 'value +' (converted from "
      "'#value +'): failed to compile expression 'value +': ERROR: "
      "<input>:1:8: Syntax error: unexpected end of input\n | value +\n | "
      ".......^";
  EXPECT_EQ(Show(Eval("##value +", {})), want);
  // The same text again must give the same error by compiling anew, not by finding a stored
  // result.
  EXPECT_EQ(Show(Eval("##value +", {})), want);
  EXPECT_EQ(cache_->GetStats(kCelProgramCache).ItemCount, 0);
  // Each of the two attempts looked for a program and found none; a cached failure would have left
  // one miss.
  EXPECT_EQ(cache_->GetStats(kCelProgramCache).Misses, 2u);
  // Only the start is compared, so the rest of the checker's message may change. With no hash to
  // drop, both quoted texts are the same.
  EXPECT_TRUE(Show(Eval("nosuch(1)", {}))
                  .starts_with("error: failed to compile expression "
                               "'nosuch(1)' (converted from 'nosuch(1)'): "
                               "failed to compile expression 'nosuch(1)': "
                               "ERROR: <input>:1:1: undeclared reference"));
}

TEST_F(CelEvaluatorTest, SystemFunctions) {
  Records r;
  // Covers the kinds of argument the functions meet: a record, a null and plain JSON. The key "1"
  // in element is a string, so get(element, 1) has to match an integer key by its text.
  Variables vars{{"attribute", r.attribute.get()},
                 {"value", Value::Null()},
                 {"metadata", JsonValue{{"a", 1}, {"when", "x"}}},
                 {"element", JsonValue{{"1", "one"}, {"k", {1, "b"}}}}};
  // get keeps the type of a value taken from JSON or a map (int:1, uint:1) but returns text for a
  // field of a record: get(attribute, 'id') is string:5, whereas attribute.id is uint:5. A missing
  // key, or a first argument that is no map, gives null and no error. isEmpty has no overload for
  // null, so it fails where toString gives an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"isEmpty('')", "bool:true"},
      {"isEmpty(' ')", "bool:false"},
      {"trim(' \\n\\t a b \\r\\n')", "string:a b"},
      {"toString(null)", "string:"},
      {"toString(value)", "string:"},
      {"toString(12)", "string:12"},
      {"toString(1.5) + toString(2u) + toString([1, 'a'])", "string:1.52[1 a]"},
      {"toString(attribute.dataFeatures)",
       "string:map[currency:EUR f:2.5 n:5 nested:map[k:1]]"},
      {"get(metadata, 'missing')", "null_type:<nil>"},
      {"get(metadata, 'a')", "int:1"},
      {"get(element, 1)", "string:one"},
      {"get(element, 'k')", "list:[1 b]"},
      {"get({1: 'x'}, '1')", "string:x"},
      {"get({'a': 1u}, 'a')", "uint:1"},
      {"get(attribute, 'id')", "string:5"},
      {"get(attribute, 'createdOn')", "string:2024-01-15 10:00:00 +0000 UTC"},
      {"get(7, 'a')", "null_type:<nil>"},
      {"getDataFeatures(attribute)",
       "map:map[currency:EUR f:2.5 n:5 nested:map[k:1]]"},
      {"getDataFeatures(attribute).currency", "string:EUR"},
      {"get(getDataFeatures(attribute), 'n') + 1", "int:6"},
      {"getDataFeatures({'dataFeatures': {'a': 1}})", "map:map[a:1]"},
      {"getDataFeatures({'x': 1})", "map:map[]"},
      {"getDataFeatures(null)", "map:map[]"},
      {"isEmpty(value)",
       "error: failed to evaluate expression: no matching overload for "
       "'isEmpty' applied to '(null_type)'"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(Show(Eval(text, vars)), want) << text;
  }
}

TEST_F(CelEvaluatorTest, RecordMaps) {
  Records r;
  // The casts give each null pointer its record type. A null data object or family becomes an
  // empty map, so selecting from it does not meet a null.
  Variables vars{
      {"dataObject", static_cast<const model::DataObject*>(nullptr)},
      {"attribute", r.attribute.get()},
      {"context", r.parent.get()},
      {"family", static_cast<const model::DocumentFamily*>(nullptr)}};
  // Unset fields differ: truncated reads as false, while booleanValue is absent and has to be
  // tested with has(). groupUuid is not set in the records and reads as the object's own uuid,
  // hence "o-2o-2". A child's parent is cut down to path and uuid, which ends the parent and child
  // loop.
  const std::pair<const char*, const char*> cases[] = {
      {"dataObject", "map:map[]"},
      {"family", "map:map[]"},
      {"attribute.id", "uint:5"},
      {"attribute.changeSequence", "int:0"},
      {"attribute.decimalValue", "double:12.5"},
      {"attribute.confidence", "double:0.8999999761581421"},
      {"attribute.createdOn",
       "google.protobuf.Timestamp:2024-01-15 10:00:00 +0000 UTC"},
      {"attribute.truncated || has(attribute.booleanValue)", "bool:false"},
      {"attribute.dataFeatures.n", "int:5"},
      {"attribute.dataFeatures.f", "double:2.5"},
      {"context.children[0].uuid + context.children[0].groupUuid",
       "string:o-2o-2"},
      {"context.children[0].parent", "map:map[path:invoice uuid:p-1]"},
      {"context.children[0].taxon.name + string(context.children[0].taxon."
       "group) + string(context.children[0].taxon.multiValue)",
       "string:linestruefalse"},
      {"has(context.parent) || has(context.attributes)", "bool:false"},
      {"attribute.tagMetadata[0].metadata",
       "map:map[ParentSelector:page ScaledBoundingBox:[1 2 3 4]]"},
      // The tag metadata record is expanded once: met again, it is null.
      {"attribute.tagMetadata[0].DataAttribute.tagMetadata[0]",
       "null_type:<nil>"},
      {"attribute.tagMetadata[0].DataObject.attributes[0].tagMetadata",
       "list:[<nil>]"},
      {"attribute.tagMetadata[0].DataObject.uuid", "string:o-2"},
      // Both exceptions keep the attribute id they refer to.
      {"attribute.dataExceptions.map(e, e.dataAttributeId)", "list:[5 5]"},
      {"attribute.dataExceptions[1]",
       "map:map[createdOn:map[] dataAttributeId:5 message:problem 1]"},
  };
  // Records already met are tracked for one evaluation only, so the cases do not affect each other
  // and can be reordered.
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(Show(Eval(text, vars)), want) << text;
  }
  // A referenced record met a second time in one evaluation is null: here
  // the attribute's tag metadata reached the object (and its lineage)
  // before the context did.
  EXPECT_EQ(
      Show(Eval("context.children[0].lineage", {{"context", r.parent.get()}})),
      "map:map[StoreRef:store]");
  EXPECT_EQ(Show(Eval("context.children[0].lineage", vars)), "null_type:<nil>");
}

TEST_F(CelEvaluatorTest, FamilyAndExternalDataContextFromTheModel) {
  auto user = std::make_shared<model::User>(model::User{"Ann", "Lee"});
  auto assignment = std::make_shared<model::Assignment>();
  assignment->User = user;
  model::DocumentFamily family;
  family.ID = "f1";
  family.Path = "a.pdf";
  family.Created = Time::FromUnix(1705312800, 0);
  family.Labels = {{"x"}, {"y"}};
  family.DocumentStatus = "DONE";
  family.Assignment = assignment;
  auto taxonomy = std::make_shared<model::Taxonomy>();
  taxonomy->Ref = "tx";
  taxonomy->Enabled = true;
  taxonomy->CreatedOn = Time::FromUnix(1705312800, 0);
  taxonomy->Metadata = model::JsonMap{{"m", 1}};
  auto parent = std::make_shared<model::DataObject>();
  parent->Uuid = "p";
  // Fields of this context are read by their capitalised names, but the data object inside it
  // keeps its usual record form, so the path is context.ParentDataObject.uuid.
  model::ExternalDataContext context;
  context.Taxonomy = taxonomy;
  context.ParentDataObject = parent;
  context.Element = JsonValue::parse(R"({"n":1})");
  context.Data = model::JsonMap{{"k", "v"}};
  // The variables hold the addresses of these locals, which must therefore stay alive through
  // every Eval below.
  Variables vars{{"family", &family}, {"context", &context}};
  // Joins "Ann", "a.pdf", "y" and "DONE": a label is a record with a label field, and index 1 is
  // the second one.
  EXPECT_EQ(Show(Eval("family.assignment.user.firstName + family.path + "
                      "family.labels[1].label + family.documentStatus",
                      vars)),
            "string:Anna.pdfyDONE");
  EXPECT_EQ(Show(Eval("context.Taxonomy.Ref + context.ParentDataObject.uuid + "
                      "string(context.Element.n) + context.Data.k",
                      vars)),
            "string:txp1v");
  // The taxonomy is read by field: empty fields are left out, times have
  // no readable fields.
  EXPECT_EQ(Show(Eval("context.Taxonomy", {{"context", &context}})),
            "map:map[CreatedOn:map[] Enabled:true Metadata:map[m:1] Ref:tx]");
}

TEST_F(CelEvaluatorTest, HelperSelectsOnlyInExternalDataRecords) {
  // Shared with the variables, so the test can look at the same helper the expressions use, and
  // state left by one evaluation is seen by the next.
  auto helper = std::make_shared<ExternalHelper>();
  // The middle entry has no normalized_text and adds nothing, not even a separator, so the joined
  // text is "12 May".
  auto element = JsonValue::parse(
      R"([{"normalized_text":"12","node_uuid_list":[3]},{"x":1},)"
      R"({"normalized_text":"May"}])");
  Variables vars{{"helper", helper}, {"element", element}};
  EXPECT_EQ(Show(Eval("helper_select(helper, element)", vars)),
            "string:12 May");
  // A map written in the expression is no external data record.
  EXPECT_EQ(Show(Eval("helper_select(helper, {'normalized_text': 'w'})", vars)),
            "string:");
  EXPECT_EQ(
      Show(Eval("helper_select(helper, [{'normalized_text': 'w'}])", vars)),
      "string:");
  // The called helper is not changed by selecting.
  EXPECT_FALSE(helper->Value.has_value());
  EXPECT_TRUE(helper->NodeUUIDs.empty());
  // Unlike helper_select, this call does change the helper: it stores the selected value, here the
  // timestamp as text.
  EXPECT_EQ(Show(Eval("helper_select_field(helper, {'f': timestamp("
                      "'2024-01-15T00:00:00Z')}, 'f')",
                      vars)),
            "string:2024-01-15 00:00:00 +0000 UTC");
  // Depends on the call before it: given null, helper_select returns the value the helper holds.
  // Moved above helper_select_field, it would find no stored value.
  EXPECT_EQ(Show(Eval("helper_select(helper, null)", vars)),
            "string:2024-01-15 00:00:00 +0000 UTC");
}

TEST_F(CelEvaluatorTest, DocumentMap) {
  DocumentService service;
  auto doc = service.CreateDocument({});
  ASSERT_TRUE(doc) << doc.error().Text();
  ASSERT_TRUE((*doc)->AddLabel("a"));
  ASSERT_TRUE((*doc)->AddLabel("b"));
  ASSERT_TRUE((*doc)->SetDocumentMetadataValue("owner", JsonValue("ann")));
  // Taken after the labels and the owner are set, because the expressions below expect to find
  // both in it.
  model::DocumentMetadata metadata = (*doc)->GetMetadata();
  Variables vars{{"document", doc->get()}, {"metadata", &metadata}};
  EXPECT_EQ(Show(Eval("document.version", vars)), "string:6.0.0");
  EXPECT_EQ(Show(Eval("size(document.uuid)", vars)), "int:36");
  EXPECT_EQ(Show(Eval("document.labels", vars)), "list:[a b]");
  EXPECT_EQ(Show(Eval("get(document, 'labels')", vars)), "string:[a b]");
  EXPECT_EQ(Show(Eval("document.metadata.owner + metadata.owner", vars)),
            "string:annann");
  EXPECT_EQ(Show(Eval("metadata.labels", vars)), "list:[a b]");
  // The two nulls come out differently: absent metadata is null, an absent document is an empty
  // map.
  Variables none{
      {"metadata", static_cast<const model::DocumentMetadata*>(nullptr)},
      {"document", static_cast<model::Document*>(nullptr)}};
  EXPECT_EQ(Show(Eval("[metadata, document]", none)), "list:[<nil> map[]]");
  // Closed last, since the variables point at the document and the evaluations read from it.
  ASSERT_TRUE((*doc)->Close());
}

TEST_F(CelEvaluatorTest, ConversionIsBounded) {
  // Every attribute's tag metadata refers back to the object, so each
  // expansion of the object expands the next attribute's record: the chain
  // is as deep as the object has attributes.
  auto object = std::make_shared<model::DataObject>();
  for (int i = 0; i < 2000; ++i) {
    auto a = std::make_shared<model::DataAttribute>();
    model::TagMetadata tm;
    tm.DataObject = object;
    a->TagMetadata.push_back(tm);
    object->Attributes.push_back(a);
  }
  // The expression never names dataObject and still fails, so converting the variables counts
  // against the evaluation budget whether or not they are used.
  EXPECT_EQ(Show(Eval("1", {{"dataObject", object.get()}})),
            "error: failed to evaluate expression: evaluation budget "
            "exceeded");
  // Keeps the first 20 attributes. The loops are still there, but a chain of 20 fits the budget,
  // so the limit is on the amount of work and not on cycles as such.
  object->Attributes.resize(20);
  EXPECT_EQ(
      Show(Eval("size(dataObject.attributes)", {{"dataObject", object.get()}})),
      "int:20");
  object->Attributes.clear();  // break the reference cycle
}

TEST_F(CelEvaluatorTest, GroovyFormAndHelper) {
  // A single evaluator and a single helper serve the whole test, so the runs below build on each
  // other's helper state and their order matters.
  ExpressionEvaluator groovy(nullptr, nullptr, *cache_);
  auto helper = std::make_shared<ExternalHelper>();
  // The three entries take different paths: amount has normalized text, ids has only node ids
  // mixed with values that are no integers, and title is a plain string.
  auto element = JsonValue::parse(R"({
      "amount": {"normalized_text": "12.50", "node_uuid_list": [3, 7]},
      "ids": {"node_uuid_list": [3, "x", 7, 2.5], "text": "t"},
      "title": "Invoice"})");
  Variables vars{{"helper", helper},
                 {"element", element},
                 {"price", Value::Int(2)},
                 {"qty", Value::Int(3)}};
  auto run = [&](std::string_view text) {
    return Show(groovy.EvaluateGroovyExpression(text, vars));
  };
  EXPECT_EQ(run(""), "null_type:<nil>");
  // The defined name stands for its expression in the return, so this evaluates price * qty, 2 *
  // 3.
  EXPECT_EQ(run("def total = price * qty; return total"), "int:6");
  // A text that is just a quoted name is read as the variable, giving int 2 and not the string
  // price.
  EXPECT_EQ(run("'price'"), "int:2");
  EXPECT_EQ(run("[name: element.title, n: qty]"), "map:map[n:3 name:Invoice]");
  EXPECT_EQ(run("helper.select(element.amount)"), "string:12.50");
  // With normalized_text present, the text alone becomes the value; the ids 3 and 7 of the element
  // are not collected.
  EXPECT_TRUE(helper->NodeUUIDs.empty());
  EXPECT_EQ(*helper->Value, JsonValue("12.50"));
  // Without normalized_text the whole map is the result, and its node ids are collected: of 3,
  // "x", 7 and 2.5 only the integers 3 and 7 are kept.
  EXPECT_EQ(run("helper.select(element.ids)"),
            "string:map[node_uuid_list:[3 x 7 2.5] text:t]");
  EXPECT_EQ(helper->NodeUUIDs, (std::vector<int64_t>{3, 7}));
  // A selection that finds nothing gives an empty string and leaves the stored value alone, as the
  // null selection below shows by still returning the text of element.ids.
  EXPECT_EQ(run("helper.select(element.missing)"), "string:");
  // helper_select leaves the helper as it was; with null it reads it.
  EXPECT_EQ(run("helper.select(element)"), "string:");
  EXPECT_EQ(run("helper.select(null)"),
            "string:map[node_uuid_list:[3 x 7 2.5] text:t]");
  EXPECT_EQ(run("helper_select(helper, [element.amount, element.amount])"),
            "string:12.50 12.50");
  EXPECT_EQ(run("helper_select_field(helper, {'f': 1}, 'f')"), "string:1");
  // price is an int and not a helper, which gives an empty string and no error.
  EXPECT_EQ(run("helper_select_field(price, element, 'title')"), "string:");
  // Only the name just defined can be returned this way; sum is not total, so the conversion fails
  // before anything is compiled.
  EXPECT_EQ(run("def total = price; return sum"),
            "error: failed to convert Groovy to CEL: complex return "
            "statement not supported yet: return sum");
  EXPECT_EQ(run("helper.select(element.nosuch.deeper"),
            "error: failed to convert Groovy to CEL: unmatched parentheses "
            "in helper.select call: helper.select(element.nosuch.deeper");
  // The conversion succeeds here, so the error has the evaluation prefix and not "failed to
  // convert Groovy to CEL" as in the two cases above.
  EXPECT_EQ(run("price / 0"),
            "error: error evaluating CEL expression: failed to evaluate "
            "expression: divide by zero");
}

}  // namespace
}  // namespace morvix::service::cel
