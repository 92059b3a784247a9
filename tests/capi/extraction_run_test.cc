// Extraction through morvix.h: a tagged document and a taxonomy with nested
// groups, formulas, CEL expressions, validations and external data give
// exactly the data objects, attributes and exceptions expected; a rerun
// gives the same; a failing save leaves the previous results.
#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host.h"

namespace {

using host::Take;

// Fields that differ from run to run: times and random uuids.
std::string Stable(std::string json) {
  // The optional trailing comma goes with the key, so a time key at the start or in the middle of
  // an object leaves valid JSON. One that stands last leaves the comma before it, which the ",}"
  // pass below clears.
  static const RE2 kTimes(R"re("(createdOn|updatedOn)":"[^"]*",?)re");
  // Only a version 4 uuid matches: its third group must start with 4. A uuid taken from a tag's
  // group, such as "INV" or "L1", is left as it is, so the expected texts still check which group
  // each data object came from.
  static const RE2 kRandom(
      R"re("(uuid|tagUUID)":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")re");
  RE2::GlobalReplace(&json, kTimes, "");
  RE2::GlobalReplace(&json, kRandom, "\"\\1\":\"<random>\"");
  // Removing a time key from the end of an object turns {"id":1,"createdOn":"..."} into {"id":1,},
  // and this drops the comma that is left. It has to run after the times are removed.
  RE2::GlobalReplace(&json, R"(,})", "}");
  // One object per line matches the layout of the expected texts below and lets a failed
  // comparison point at the object that differs.
  RE2::GlobalReplace(&json, R"(\},\{)", "},\n{");
  return json;
}

// The same with the row ids left out, which grow from run to run.
std::string WithoutIds(std::string json) {
  // The keys stay and only their numbers become "#", so a link that appears or disappears between
  // runs, such as a lost parentId, still shows as a difference.
  RE2::GlobalReplace(&json,
                     R"re("(id|parentId|dataObjectId|dataAttributeId)":\d+)re",
                     "\"\\1\":#");
  // Results() puts the object's id before its attribute list, as in "1 [", outside any JSON key.
  // The newline in the pattern ties the match to the start of a line, so a number inside a value
  // is left alone.
  RE2::GlobalReplace(&json, R"(\n\d+ \[)", "\n# [");
  return json;
}

// The text Results() must give: the data objects, then a line "<object id> [attributes]" for each
// object that has some, then the data exceptions. The net 80 is 90 - 10 and the count 3 is 1 + 2.
// The total 90 breaks "> 100" and the tax 10 breaks "< 5". Of the two line amounts, 4 breaks "> 5"
// and 12.5 keeps it, so only the first has an exception.
constexpr char kExpected[] =
    R"json([{"id":1,"path":"invoice","taxonomyRef":"fx","uuid":"INV"},
{"id":2,"parentId":1,"path":"invoice/lines","taxonomyRef":"fx","uuid":"L1"},
{"id":3,"parentId":1,"path":"invoice/lines","taxonomyRef":"fx","uuid":"L2"},
{"id":4,"path":"ext","taxonomyRef":"fx","uuid":"<random>"}]
1 [{"changeSequence":0,"dataObjectId":1,"id":1,"path":"invoice/number","stringValue":"INV-7","tag":"number","tagUUID":"<random>","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"INV-7"},
{"changeSequence":0,"dataObjectId":1,"decimalValue":90,"id":2,"path":"invoice/total","stringValue":"90","tag":"total","tagUUID":"<random>","truncated":false,"typeAtCreation":"NUMBER","uuid":"<random>","value":"90"},
{"changeSequence":0,"dataObjectId":1,"decimalValue":10,"id":3,"path":"invoice/tax","stringValue":"10","tag":"tax","tagUUID":"<random>","truncated":false,"typeAtCreation":"NUMBER","uuid":"<random>","value":"10"},
{"changeSequence":0,"confidence":1,"dataObjectId":1,"decimalValue":80,"id":4,"path":"invoice/net","tag":"net","truncated":false,"typeAtCreation":"NUMBER","uuid":"<random>","value":"80"},
{"changeSequence":0,"dataObjectId":1,"decimalValue":3,"id":5,"path":"invoice/count","tag":"count","tagUUID":"<random>","truncated":false,"typeAtCreation":"NUMBER","uuid":"<random>","value":"3"},
{"changeSequence":0,"dataObjectId":1,"id":6,"path":"invoice/currency","stringValue":"EUR","tag":"currency","tagUUID":"<random>","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"EUR"},
{"changeSequence":0,"dataObjectId":1,"id":7,"path":"invoice/script","tag":"script","truncated":false,"typeAtCreation":"","uuid":"<random>","value":"Script evaluation not implemented"},
{"changeSequence":0,"confidence":1,"dataObjectId":1,"id":8,"path":"invoice/source","stringValue":"true","tag":"source","tagUUID":"<random>","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"true"}]
2 [{"changeSequence":0,"dataObjectId":2,"decimalValue":4,"id":9,"path":"invoice/lines/amount","stringValue":"4","tag":"amount","tagUUID":"<random>","truncated":false,"typeAtCreation":"NUMBER","uuid":"<random>","value":"4"},
{"changeSequence":0,"dataObjectId":2,"id":10,"path":"invoice/lines/description","stringValue":"Pens","tag":"description","tagUUID":"<random>","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"Pens"}]
3 [{"changeSequence":0,"dataObjectId":3,"decimalValue":12.5,"id":11,"path":"invoice/lines/amount","stringValue":"12.5","tag":"amount","tagUUID":"<random>","truncated":false,"typeAtCreation":"NUMBER","uuid":"<random>","value":"12.5"}]
4 [{"changeSequence":0,"confidence":1,"dataObjectId":4,"id":12,"path":"ext/flag","stringValue":"true","tag":"flag","tagUUID":"<random>","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"true"}]
[{"id":1,"uuid":"<random>","message":"check","exceptionType":"Review","severity":"LOW","path":"invoice/number","dataObjectId":1,"dataAttributeId":1},
{"id":2,"uuid":"<random>","message":"Total too small","exceptionType":"TOTAL","severity":"HIGH","path":"invoice/total","open":true,"dataObjectId":1,"dataAttributeId":2},
{"id":3,"uuid":"<random>","message":"Validation failed","exceptionType":"TAX","severity":"HIGH","path":"invoice/tax","open":true,"dataObjectId":1,"dataAttributeId":3},
{"id":4,"uuid":"<random>","message":"Script evaluation not implemented","exceptionDetails":"Script: run()","exceptionType":"Script","severity":"ERROR","path":"invoice/script","dataObjectId":1,"dataAttributeId":7},
{"id":5,"uuid":"<random>","message":"Validation failed","exceptionType":"","severity":"HIGH","path":"invoice/lines/amount","open":true,"dataObjectId":2,"dataAttributeId":9}])json";

// Nearly each field of "invoice" gets its value in another way, so that one run covers them all:
// from a tagged word, a formula, an expression, a fallback, a script or external data. The rule on
// lines/amount gives neither message nor exceptionId, which is why its exception is expected with
// "Validation failed" and an empty type. The engine lifetime test at the end of the file uses this
// taxonomy too.
constexpr char kTaxonomies[] = R"json([{
  "Ref": "fx", "Name": "Fixture",
  "Taxons": [
    {"Name": "invoice", "Group": true, "Enabled": true, "Children": [
      {"Name": "number", "TaxonType": "STRING", "Enabled": true},
      {"Name": "total", "TaxonType": "NUMBER", "Enabled": true,
       "ValidationRules": [{"ruleFormula": "{total} > 100",
                            "messageFormula": "\"Total too small\"",
                            "exceptionId": "TOTAL"}]},
      {"Name": "tax", "TaxonType": "NUMBER", "Enabled": true},
      {"Name": "net", "TaxonType": "NUMBER", "Enabled": true,
       "ValuePath": "FORMULA", "SemanticDefinition": "{total} - {tax}"},
      {"Name": "count", "TaxonType": "NUMBER", "Enabled": true,
       "ValuePath": "EXPRESSION", "Expression": "1 + 2"},
      {"Name": "currency", "TaxonType": "STRING", "Enabled": true,
       "EnableFallbackExpression": true, "FallbackExpression": "'EUR'"},
      {"Name": "script", "Enabled": true, "ValuePath": "SCRIPT",
       "Expression": "run()"},
      {"Name": "source", "Enabled": true, "ValuePath": "EXTERNAL"},
      {"Name": "lines", "Group": true, "Enabled": true, "Children": [
        {"Name": "amount", "TaxonType": "NUMBER", "Enabled": true,
         "ValidationRules": [{"ruleFormula": "{amount} > 5"}]},
        {"Name": "description", "TaxonType": "STRING", "Enabled": true}
      ]}
    ]},
    {"Name": "ext", "Group": true, "Enabled": true, "ValuePath": "EXTERNAL",
     "Children": [
      {"Name": "flag", "Enabled": true, "ValuePath": "EXTERNAL"}
    ]}
  ]
}])json";

// A document whose words are tagged with taxon paths.
class TaggedTest : public host::DocumentTest {
 protected:
  // `options` holds the members of the tag's JSON object without the braces, which WordIn adds:
  // "group_uuid":"INV" becomes {"group_uuid":"INV"}.
  void Word(const char* text, const char* tag, const std::string& options) {
    WordIn(root_, text, tag, options);
  }
  // Takes the parent so that a test can place words on a page instead of directly under the root.
  // A failed ASSERT_EQ leaves only this helper: the failure is recorded, but the calling test goes
  // on with its next line.
  void WordIn(uint64_t parent, const char* text, const char* tag,
              const std::string& options) {
    const uint64_t node = Child(parent, "word", text);
    ASSERT_EQ(TagNode(node, tag, ("{" + options + "}").c_str()), 1)
        << host::Last().message;
  }

  // Every stored object, the attributes of each, and every data exception.
  std::string Results() {
    // The object list is both the first part of the output and the source of the ids for the
    // attribute lookups, so the ids need not be known beforehand; they differ after a rerun.
    const std::string objects = Take(DocumentGetDataObjects(doc_));
    std::string out = objects + "\n";
    // Each object's "id" key follows "{" or "," (its time keys come first).
    constexpr std::string_view kIdKey = "\"id\":";
    // Searching on from at + 1 finds the next key whether or not the current one was accepted, so
    // the `continue` below cannot loop on one position.
    for (size_t at = objects.find(kIdKey); at != std::string::npos;
         at = objects.find(kIdKey, at + 1)) {
      // Text inside a JSON string has its quotes escaped, so an "id": within a value follows a
      // backslash and is passed over. The test for 0 comes first because objects[at - 1] would
      // otherwise read before the start.
      if (at == 0 || (objects[at - 1] != '{' && objects[at - 1] != ',')) {
        continue;
      }
      // std::stoul stops at the first character that is not a digit, so the rest of the JSON after
      // the number does no harm: "12,\"path\"..." gives 12.
      const auto id =
          static_cast<uint32_t>(std::stoul(objects.substr(at + kIdKey.size())));
      std::string attributes = Take(DocumentGetDataAttributes(doc_, id));
      // An object without attributes adds no line here; it still shows in the object list above.
      if (attributes != "[]")
        out += std::to_string(id) + " " + attributes + "\n";
    }
    // Stable runs once over the joined text, so times and random uuids are masked alike in
    // objects, attributes and exceptions, while the "<id> [" lines pass through unchanged.
    return Stable(out + Take(GetAllDataExceptions(doc_)));
  }
};

// Tags words only for the fields that take their value from text. Nothing is tagged for net,
// count, currency, script, source or the group "ext", so whatever a run stores for these must come
// from the taxonomy's other sources.
class ExtractionRunTest : public TaggedTest {
 protected:
  void SetUp() override {
    host::DocumentTest::SetUp();
    // Words with the same group_uuid end up in one data object that carries it as its uuid: these
    // three share the object "INV".
    Word("INV-7", "invoice/number", R"("group_uuid":"INV")");
    Word("90", "invoice/total", R"("group_uuid":"INV")");
    Word("10", "invoice/tax", R"("group_uuid":"INV")");
    // The two words of L1 become one "lines" object with two attributes and the word of L2 a
    // second object. Their parent_group_uuid is what gives both the parentId of the INV object.
    Word("4", "invoice/lines/amount",
         R"("group_uuid":"L1","parent_group_uuid":"INV")");
    Word("Pens", "invoice/lines/description",
         R"("group_uuid":"L1","parent_group_uuid":"INV")");
    Word("12.5", "invoice/lines/amount",
         R"("group_uuid":"L2","parent_group_uuid":"INV")");
    // A content exception on a tag, there before any run. The run must copy it to the attribute
    // made from that tag, where it is expected as the first data exception, on invoice/number.
    ASSERT_EQ(ReplaceAllExceptions(
                  doc_, R"([{"exception_type":"Review","message":"check",)"
                        R"("severity":"LOW","tag":"invoice/number"}])"),
              1)
        << host::Last().message;
    // A rule kept by the document and not by the taxonomy, which has none for invoice/tax. The tax
    // is 10, so "{tax} < 5" fails, and the exception of type TAX in the expected results can only
    // come from here.
    ASSERT_EQ(SetDocumentValidationsList(
                  doc_, R"([{"taxonomyRef":"fx","taxonPath":"invoice/tax",)"
                        R"("validation":{"ruleFormula":"{tax} < 5",)"
                        R"("exceptionId":"TAX"}}])"),
              1)
        << host::Last().message;
  }
};

// Checks one run against the full expected text, then runs the same engine again and a second
// engine on the same document to show that results are replaced and do not pile up.
TEST_F(ExtractionRunTest, ProducesTheExpectedResults) {
  const uint64_t engine = CreateExtractionEngine(doc_, kTaxonomies);
  ASSERT_NE(engine, 0u) << host::Last().message;
  // The document already has its content exception, but the engine lists none until it has run;
  // the same call further down, after the run, finds it.
  EXPECT_EQ(Take(GetContentExceptions(engine)), "[]");
  // The answer counts the objects at the top, not all that are stored: INV and the "ext" object
  // make 2, while the two "lines" objects below INV are left out of the count.
  EXPECT_EQ(ProcessAndSaveExtraction(engine), 2) << host::Last().message;
  const std::string results = Results();
  EXPECT_EQ(results, kExpected);
  EXPECT_EQ(Take(GetDocumentTaxonValidations(engine)),
            R"([{"taxonomyRef":"fx","taxonPath":"invoice/tax",)"
            R"("validation":{"exceptionId":"TAX",)"
            R"("ruleFormula":"{tax} \u003c 5"}}])");
  EXPECT_NE(Take(GetContentExceptions(engine)).find(R"("message":"check")"),
            std::string::npos);

  // A rerun, of the same engine or of a new one, gives the same results.
  EXPECT_EQ(ProcessAndSaveExtraction(engine), 2);
  // The rows get new ids on each run, so ids are masked on both sides. Had the earlier results
  // stayed in the document, the new text would have more lines and the comparison would fail.
  EXPECT_EQ(WithoutIds(Results()), WithoutIds(results));
  // Created while the first engine is still alive, so this also shows that two engines can share
  // one document.
  const uint64_t again = CreateExtractionEngine(doc_, kTaxonomies);
  EXPECT_EQ(ProcessAndSaveExtraction(again), 2);
  EXPECT_EQ(WithoutIds(Results()), WithoutIds(results));
  FreeExtractionEngine(again);
  FreeExtractionEngine(engine);
}

// Each failing call is followed at once by the check of its error, because the check looks at the
// last error recorded and a later failure would replace it.
TEST_F(ExtractionRunTest, HandleAndJsonErrors) {
  EXPECT_EQ(CreateExtractionEngine(doc_, nullptr), 0u);
  EXPECT_LAST_ERROR(100, "taxonomies JSON cannot be nil");
  EXPECT_EQ(CreateExtractionEngine(doc_, "{"), 0u);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to parse taxonomies JSON: ");
  // A number that is no handle at all gives another message than a live handle of the wrong kind,
  // which the next call passes.
  EXPECT_EQ(CreateExtractionEngine(987654321, "[]"), 0u);
  EXPECT_LAST_ERROR(100, "invalid document handle");
  // root_ is a valid handle, but of a content node. The run reports failure as -1, since 0 or more
  // is a count of objects.
  EXPECT_EQ(ProcessAndSaveExtraction(root_), -1);
  EXPECT_LAST_ERROR(100, "handle does not contain an extraction engine");
  EXPECT_EQ(Take(GetDocumentTaxonValidations(987654321)), "<null>");
  EXPECT_LAST_ERROR(100, "invalid extraction engine handle");

  // The keys are given in lower case and come back as "Ref": they are matched without regard to
  // case. rfind(text, 0) looks only at position 0, so the result 0 means that the JSON starts with
  // this text.
  const uint64_t taxonomy = LoadTaxonomy(R"({"ref":"r","name":"n"})");
  ASSERT_NE(taxonomy, 0u);
  EXPECT_EQ(Take(GetTaxonomyJSON(taxonomy)).rfind(R"({"ID":0,"Ref":"r")", 0),
            0u);
  // The mix-up is checked in both directions and with live handles: a taxonomy where an engine is
  // needed here, and a document where a taxonomy is needed next.
  EXPECT_EQ(ProcessAndSaveExtraction(taxonomy), -1);
  EXPECT_LAST_ERROR(100, "handle does not contain an extraction engine");
  EXPECT_EQ(Take(GetTaxonomyJSON(doc_)), "<null>");
  EXPECT_LAST_ERROR(100, "handle does not contain a taxonomy");
  FreeTaxonomy(taxonomy);
  // Well-formed JSON that lacks the name is answered with 0 and an error. The call after it
  // differs in having the name, under the key "NAME", and is answered with 1.
  EXPECT_EQ(ValidateTaxonomy(R"({"Ref":"r"})"), 0);
  EXPECT_LAST_ERROR(100, "taxonomy name is required");
  EXPECT_EQ(ValidateTaxonomy(R"({"ref":"r","NAME":"n"})"), 1);
  EXPECT_EQ(LoadTaxonomy("nope"), 0u);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to parse taxonomy JSON: ");
}

// Formula references by path ({../rate}, {lines/amount}) name the same
// taxons whether or not the top-level taxon gives its "Path": without one,
// its path is its name. <path> stands for the top-level taxon's "Path" key
// (or nothing), <check> and <converted> for the two taxons' formulas.
constexpr char kPathTaxonomies[] = R"json([{"Ref": "fp", "Name": "Paths",
  "Taxons": [{"Name": "invoice", <path>"Group": true, "Enabled": true,
    "Children": [
      {"Name": "rate", "TaxonType": "NUMBER", "Enabled": true},
      {"Name": "total", "TaxonType": "NUMBER", "Enabled": true},
      {"Name": "check", "TaxonType": "NUMBER", "Enabled": true,
       "ValuePath": "FORMULA", "SemanticDefinition": "<check>"},
      {"Name": "lines", "Group": true, "Enabled": true, "Children": [
        {"Name": "converted", "TaxonType": "NUMBER", "Enabled": true,
         "ValuePath": "FORMULA", "SemanticDefinition": "<converted>"},
        {"Name": "amount", "TaxonType": "NUMBER", "Enabled": true},
        {"Name": "total", "TaxonType": "NUMBER", "Enabled": true}
      ]}
    ]}]}])json";

// Gives each operand of the formulas its own value, 2, 100 and 7, so that a reference that finds
// the wrong taxon changes the result. "lines" has a "total" of its own in the taxonomy but no word
// tagged for it, so the 100 can only come from the invoice.
class FormulaPathTest : public TaggedTest {
 protected:
  void SetUp() override {
    host::DocumentTest::SetUp();
    Word("2", "invoice/rate", R"("group_uuid":"I")");
    Word("100", "invoice/total", R"("group_uuid":"I")");
    Word("7", "invoice/lines/amount",
         R"("group_uuid":"L","parent_group_uuid":"I")");
  }

  // The value stored for the formula taxon at `path` after a run that gives
  // it `formula` (the other formula taxon gets "0"); "<none>" when there is
  // none.
  std::string ValueAfterRun(const std::string& path_key,
                            const std::string& formula,
                            const std::string& path) {
    // The formula under test goes to the taxon that `path` names; the other one gets the constant
    // "0", so that it cannot disturb the run.
    const bool check = path == "invoice/check";
    std::string taxonomies = kPathTaxonomies;
    // Each placeholder stands once in the template, so replacing the first match is enough. A
    // placeholder renamed on one side only makes find return npos, and replace then throws
    // std::out_of_range instead of running a wrong taxonomy.
    for (const auto& [key, text] :
         {std::pair<std::string_view, std::string>{"<path>", path_key},
          {"<check>", check ? formula : "0"},
          {"<converted>", check ? "0" : formula}}) {
      taxonomies.replace(taxonomies.find(key), key.size(), text);
    }
    const uint64_t engine = CreateExtractionEngine(doc_, taxonomies.c_str());
    EXPECT_NE(engine, 0u) << host::Last().message;
    // Only a failed run (-1) is ruled out here; the number of objects is not this helper's
    // concern, as the caller judges the stored value.
    EXPECT_GE(ProcessAndSaveExtraction(engine), 0) << host::Last().message;
    FreeExtractionEngine(engine);
    // Row ids grow from run to run: take them from the stored objects.
    const std::string objects = Take(DocumentGetDataObjects(doc_));
    // The piece points into `objects`, which must stay alive during the loop; FindAndConsume moves
    // its start past each match, so the loop goes through the ids in turn and ends after the last.
    re2::StringPiece rest(objects);
    std::string value = "<none>";
    uint32_t id = 0;
    while (RE2::FindAndConsume(&rest, R"([{,]"id":(\d+))", &id)) {
      const std::string attributes = Take(DocumentGetDataAttributes(doc_, id));
      RE2::PartialMatch(attributes,
                        "\"path\":\"" + RE2::QuoteMeta(path) +
                            "\"[^}]*\"value\":\"([^\"]*)\"",
                        &value);
    }
    return value;
  }
};

// With rate 2, total 100 and amount 7 the wanted values are 7 * 2 = 14, 100 - 7 = 93, the sum of
// the single amount 7, and 100 * 2 = 200. The first two formulas look up from a line to its
// parent, the third looks down, and the last stays among its siblings.
TEST_F(FormulaPathTest, TopLevelTaxonWithAndWithoutPath) {
  struct PathCase {
    const char* formula;
    const char* where;  // the formula taxon's path
    const char* want;
  };
  const PathCase cases[] = {
      {"{amount} * {../rate}", "invoice/lines/converted", "14"},
      {"{../total} - {amount}", "invoice/lines/converted", "93"},
      {"sum({lines/amount})", "invoice/check", "7"},
      {"{total} * {rate}", "invoice/check", "200"},
  };
  // All cases run on one document; each run replaces the results of the one before, so the value
  // read belongs to the latest run.
  for (const char* path_key : {"", R"("Path": "invoice", )"}) {
    for (const PathCase& c : cases) {
      SCOPED_TRACE(std::string(c.formula) + (*path_key ? " with" : " without") +
                   " Path");
      EXPECT_EQ(ValueAfterRun(path_key, c.formula, c.where), c.want);
    }
  }
}

// What a host reads back for tagged texts that do not convert to their
// taxon's type, and for the values no tag gives: the METADATA kinds and the
// confidence() formula, which takes a tag name as text. "stringValue" keeps
// the tagged text whatever the type; a BOOLEAN reads false and a text
// without digits the number 0; the other types get no typed member. Every
// failure but the number's is a data exception on the attribute.
constexpr char kTypeTaxonomies[] = R"json([{"Ref": "ty", "Name": "Types",
  "Taxons": [{"Name": "t", "Group": true, "Enabled": true, "Children": [
    {"Name": "date", "TaxonType": "DATE"},
    {"Name": "time", "TaxonType": "DATE_TIME"},
    {"Name": "number", "TaxonType": "NUMBER"},
    {"Name": "amount", "TaxonType": "CURRENCY"},
    {"Name": "flag", "TaxonType": "BOOLEAN"},
    {"Name": "url", "TaxonType": "URL"},
    {"Name": "mail", "TaxonType": "EMAIL_ADDRESS"},
    {"Name": "phone", "TaxonType": "PHONE_NUMBER"},
    {"Name": "choice", "TaxonType": "SELECTION",
     "SelectionOptions": [{"Label": "Yes"}]},
    {"Name": "page", "Enabled": true, "ValuePath": "METADATA",
     "MetadataValue": "PAGE_NUMBER"},
    {"Name": "file", "Enabled": true, "ValuePath": "METADATA",
     "MetadataValue": "FILENAME"},
    {"Name": "odd", "Enabled": true, "ValuePath": "METADATA",
     "MetadataValue": "COLOUR"},
    {"Name": "unset", "Enabled": true, "ValuePath": "METADATA"},
    {"Name": "byName", "Enabled": true, "ValuePath": "FORMULA",
     "SemanticDefinition": "confidence(\"flag\")"},
    {"Name": "byValue", "Enabled": true, "ValuePath": "FORMULA",
     "SemanticDefinition": "confidence({flag})"}
  ]}]}])json";

// The nine tagged fields carry the tag's confidence 0.5 and a tagUUID; the derived ones have
// confidence 1 and no tagUUID. byName gives 0.5, the confidence of the tag "flag", whereas byValue
// hands over the value of that field, which names no tag, and gives 0. Number and amount have no
// exception, so the exceptions skip the attribute ids 3 and 4.
constexpr char kTypeResults[] =
    R"json([{"id":1,"path":"t","taxonomyRef":"ty","uuid":"G"}]
1 [{"changeSequence":0,"confidence":0.5,"dataObjectId":1,"id":1,"path":"t/date","stringValue":"zzz","tag":"date","tagUUID":"<random>","truncated":false,"typeAtCreation":"DATE","uuid":"<random>","value":"zzz"},
{"changeSequence":0,"confidence":0.5,"dataObjectId":1,"id":2,"path":"t/time","stringValue":"zzz","tag":"time","tagUUID":"<random>","truncated":false,"typeAtCreation":"DATE_TIME","uuid":"<random>","value":"zzz"},
{"changeSequence":0,"confidence":0.5,"dataObjectId":1,"decimalValue":0,"id":3,"path":"t/number","stringValue":"zzz","tag":"number","tagUUID":"<random>","truncated":false,"typeAtCreation":"NUMBER","uuid":"<random>","value":"zzz"},
{"changeSequence":0,"confidence":0.5,"dataObjectId":1,"decimalValue":0,"id":4,"path":"t/amount","stringValue":"zzz","tag":"amount","tagUUID":"<random>","truncated":false,"typeAtCreation":"CURRENCY","uuid":"<random>","value":"zzz"},
{"booleanValue":false,"changeSequence":0,"confidence":0.5,"dataObjectId":1,"id":5,"path":"t/flag","stringValue":"zzz","tag":"flag","tagUUID":"<random>","truncated":false,"typeAtCreation":"BOOLEAN","uuid":"<random>","value":"zzz"},
{"changeSequence":0,"confidence":0.5,"dataObjectId":1,"id":6,"path":"t/url","stringValue":"zzz","tag":"url","tagUUID":"<random>","truncated":false,"typeAtCreation":"URL","uuid":"<random>","value":"zzz"},
{"changeSequence":0,"confidence":0.5,"dataObjectId":1,"id":7,"path":"t/mail","stringValue":"zzz","tag":"mail","tagUUID":"<random>","truncated":false,"typeAtCreation":"EMAIL_ADDRESS","uuid":"<random>","value":"zzz"},
{"changeSequence":0,"confidence":0.5,"dataObjectId":1,"id":8,"path":"t/phone","stringValue":"zzz","tag":"phone","tagUUID":"<random>","truncated":false,"typeAtCreation":"PHONE_NUMBER","uuid":"<random>","value":"zzz"},
{"changeSequence":0,"confidence":0.5,"dataObjectId":1,"id":9,"path":"t/choice","stringValue":"zzz","tag":"choice","tagUUID":"<random>","truncated":false,"typeAtCreation":"SELECTION","uuid":"<random>","value":"zzz"},
{"changeSequence":0,"confidence":1,"dataObjectId":1,"id":10,"path":"t/page","stringValue":"1","tag":"page","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"1"},
{"changeSequence":0,"confidence":1,"dataObjectId":1,"id":11,"path":"t/file","stringValue":"","tag":"file","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":""},
{"changeSequence":0,"confidence":1,"dataObjectId":1,"id":12,"path":"t/odd","stringValue":"Unknown metadata","tag":"odd","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"Unknown metadata"},
{"changeSequence":0,"confidence":1,"dataObjectId":1,"id":13,"path":"t/unset","stringValue":"Metadata value not set","tag":"unset","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"Metadata value not set"},
{"changeSequence":0,"confidence":1,"dataObjectId":1,"id":14,"path":"t/byName","stringValue":"0.5","tag":"byName","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"0.5"},
{"changeSequence":0,"confidence":1,"dataObjectId":1,"id":15,"path":"t/byValue","stringValue":"0","tag":"byValue","truncated":false,"typeAtCreation":"STRING","uuid":"<random>","value":"0"}]
[{"id":1,"message":"Invalid date","exceptionDetails":"Unable to determine date from [zzz]","exceptionType":"Data Type","severity":"ERROR","dataObjectId":1,"dataAttributeId":1},
{"id":2,"message":"Invalid date","exceptionDetails":"Unable to determine date from [zzz]","exceptionType":"data-type-validation-exception-type","severity":"ERROR","dataObjectId":1,"dataAttributeId":2},
{"id":3,"message":"Invalid boolean","exceptionDetails":"Unable to determine boolean value from [zzz]","exceptionType":"Data Type","severity":"ERROR","dataObjectId":1,"dataAttributeId":5},
{"id":4,"message":"Invalid URL format","exceptionDetails":"The value [zzz] is not a valid URL","exceptionType":"Data Type","severity":"ERROR","dataObjectId":1,"dataAttributeId":6},
{"id":5,"message":"Invalid email format","exceptionDetails":"The value [zzz] is not a valid email address","exceptionType":"Data Type","severity":"ERROR","dataObjectId":1,"dataAttributeId":7},
{"id":6,"message":"Invalid phone number format","exceptionDetails":"The phone number [zzz] is not a valid phone number","exceptionType":"Data Type","severity":"ERROR","dataObjectId":1,"dataAttributeId":8},
{"id":7,"message":"Invalid selection value","exceptionDetails":"The value [zzz] is not a valid option","exceptionType":"Data Type","severity":"ERROR","dataObjectId":1,"dataAttributeId":9}])json";

TEST_F(TaggedTest, ValuesThatDoNotConvertAndDerivedValues) {
  // A page before the one with the words, so that PAGE_NUMBER is expected as 1, the zero-based
  // index of the second page. On the first page a page number that was never worked out could pass
  // for a correct 0.
  Child(root_, "page", "cover");
  const uint64_t page = Child(root_, "page", "");  // index 1
  // The same text serves for every type because it converts to none of them. The shared group puts
  // all nine into one data object, hence the answer 1 of the run below.
  for (const char* name : {"date", "time", "number", "amount", "flag", "url",
                           "mail", "phone", "choice"}) {
    WordIn(page, "zzz", ("t/" + std::string(name)).c_str(),
           R"("group_uuid":"G","confidence":0.5)");
  }
  const uint64_t engine = CreateExtractionEngine(doc_, kTypeTaxonomies);
  ASSERT_NE(engine, 0u) << host::Last().message;
  EXPECT_EQ(ProcessAndSaveExtraction(engine), 1) << host::Last().message;
  FreeExtractionEngine(engine);
  std::string results = Results();
  // The features are left out of the comparison. The pattern takes everything up to the first
  // closing brace and the comma after it, so it only fits features without nested objects that are
  // followed by another key.
  RE2::GlobalReplace(&results, R"re("dataFeatures":\{[^}]*\},)re", "");
  EXPECT_EQ(results, kTypeResults);
}

// A nested group with a "Path" of its own is known by that path, as its
// data objects are: a formula of its parent reaches its amounts by the
// names ("{lines/amount}") with and without that "Path". Both taxonomies run
// on one document; each takes only the tags named by its own paths.
TEST_F(TaggedTest, NestedTaxonWithItsOwnPathInFormulas) {
  struct PathCase {
    const char* lines_path;  // the "Path" key of "lines", or nothing
    const char* amount_tag;  // the path its amounts are tagged with
  };
  const PathCase cases[] = {
      {"", "inv/lines/amount"},
      {R"("Path": "inv/items", )", "inv/items/amount"},
  };
  // The words for both paths are tagged before the first run, so each run meets the other path's
  // words as well. One that took them too would add up 84 instead of 10 + 32 = 42.
  for (const PathCase& c : cases) {
    Word("10", c.amount_tag, R"("group_uuid":"L1","parent_group_uuid":"I")");
    Word("32", c.amount_tag, R"("group_uuid":"L2","parent_group_uuid":"I")");
  }
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.amount_tag);
    const std::string taxonomies =
        R"json([{"Ref": "np", "Name": "Nested paths", "Taxons": [
          {"Name": "inv", "Group": true, "Enabled": true, "Children": [
            {"Name": "total", "TaxonType": "NUMBER", "Enabled": true,
             "ValuePath": "FORMULA", "SemanticDefinition": "sum({lines/amount})"},
            {"Name": "lines", )json" +
        std::string(c.lines_path) +
        R"json("Group": true, "Enabled": true, "Children": [
              {"Name": "amount", "TaxonType": "NUMBER", "Enabled": true}]}
          ]}]}])json";
    const uint64_t engine = CreateExtractionEngine(doc_, taxonomies.c_str());
    ASSERT_NE(engine, 0u) << host::Last().message;
    // One object at the top, although no word is tagged with the group "I": the lines only name it
    // as their parent, and that is enough for the "inv" object to which the total belongs.
    EXPECT_EQ(ProcessAndSaveExtraction(engine), 1) << host::Last().message;
    FreeExtractionEngine(engine);
    const std::string objects = Take(DocumentGetDataObjects(doc_));
    uint32_t inv = 0;
    // The path must follow the id directly, with no parentId in between, and end right after
    // "inv". This picks the top object and neither of its lines.
    ASSERT_TRUE(RE2::PartialMatch(objects, R"("id":(\d+),"path":"inv",)", &inv))
        << objects;
    const std::string attributes = Take(DocumentGetDataAttributes(doc_, inv));
    std::string total = "<none>";
    RE2::PartialMatch(
        attributes, R"re("path":"inv/total"[^}]*"value":"([^"]*)")re", &total);
    EXPECT_EQ(total, "42") << attributes;
    // A reference that could not be resolved might still leave some value behind, so the run must
    // also have raised no exception.
    EXPECT_EQ(Take(GetAllDataExceptions(doc_)), "[]");
  }
}

// An extracted empty text reads back as the empty text, apart from no value:
// the blank attribute of a field whose fallback is enabled without an
// expression is stored with value and string value ''. Written again through
// DocumentUpdateDataAttribute, the empty text is stored as no value.
TEST_F(TaggedTest, ExtractedEmptyTextIsNotNoValue) {
  // Only "name" gets a word. "note" has none, so its attribute can only come from the fallback
  // setting of the taxonomy below.
  Word("ACME", "form/name", R"("group_uuid":"F")");
  // Not needed for the empty text: the run copies this exception to the attribute of "name", and
  // the end of the test looks at how the copy reads back.
  ASSERT_EQ(ReplaceAllExceptions(
                doc_, R"([{"exception_type":"Review","message":"check",)"
                      R"("severity":"LOW","tag":"form/name"}])"),
            1)
      << host::Last().message;
  const uint64_t engine = CreateExtractionEngine(doc_, R"json([{
    "Ref": "fe", "Name": "Empty",
    "Taxons": [{"Name": "form", "Group": true, "Enabled": true, "Children": [
      {"Name": "name", "TaxonType": "STRING", "Enabled": true},
      {"Name": "note", "TaxonType": "STRING", "Enabled": true,
       "EnableFallbackExpression": true}]}]}])json");
  ASSERT_NE(engine, 0u) << host::Last().message;
  ASSERT_EQ(ProcessAndSaveExtraction(engine), 1) << host::Last().message;
  FreeExtractionEngine(engine);
  const std::string objects = Take(DocumentGetDataObjects(doc_));
  uint32_t object = 0;
  ASSERT_TRUE(RE2::PartialMatch(objects, R"("id":(\d+))", &object)) << objects;
  // Reads the attribute from the document at each call, so the same lambda serves before and after
  // the update. The pattern takes the whole object around "tag":"note" and stays within it, as it
  // allows no braces inside.
  auto note = [&] {
    std::string found;
    RE2::PartialMatch(Take(DocumentGetDataAttributes(doc_, object)),
                      R"((\{[^{}]*"tag":"note"[^{}]*\}))", &found);
    return Stable(found);
  };
  const std::string saved = note();
  uint32_t id = 0;
  ASSERT_TRUE(RE2::PartialMatch(saved, R"("id":(\d+))", &id)) << saved;
  // Both expected texts start with these keys. The second comparison therefore also shows that the
  // update changed the existing row, under the same id and in the same data object, and did not
  // add a new one.
  const std::string keys = R"({"changeSequence":0,"dataObjectId":)" +
                           std::to_string(object) +
                           ",\"id\":" + std::to_string(id);
  EXPECT_EQ(saved, keys + R"(,"path":"form/note","stringValue":"",)"
                          R"("tag":"note","truncated":false,)"
                          R"("typeAtCreation":"STRING","uuid":"<random>",)"
                          R"("value":""})");

  // The id and dataObjectId name the row to change. The path and typeAtCreation are not sent, and
  // the text expected afterwards has neither, so an update must carry whatever is to be kept of
  // them.
  const std::string update = R"({"id":)" + std::to_string(id) +
                             R"(,"dataObjectId":)" + std::to_string(object) +
                             R"(,"tag":"note","value":"","stringValue":""})";
  ASSERT_EQ(DocumentUpdateDataAttribute(doc_, update.c_str()), 1)
      << host::Last().message;
  // Both "value" and "stringValue" are missing here, where the extracted attribute above had them
  // as empty texts: this is how a host tells no value from an empty one.
  EXPECT_EQ(note(), keys + R"(,"tag":"note","truncated":false,)"
                           R"("uuid":"<random>"})");

  // The exception copied from the content exception, stored with the zero
  // time and an empty closing comment, reads back without either.
  const std::string exceptions = Take(GetAllDataExceptions(doc_));
  // Checked on the JSON as it came, not through Results(): Stable strips createdOn, so the check
  // would pass there whatever was stored.
  EXPECT_EQ(exceptions.find("createdOn"), std::string::npos) << exceptions;
  EXPECT_EQ(exceptions.find("closingComment"), std::string::npos) << exceptions;
  // Shows that the copied exception is in the list; in an empty list the two keys above would be
  // missing as well.
  EXPECT_NE(exceptions.find(R"("message":"check","exceptionType":"Review")"),
            std::string::npos)
      << exceptions;
}

// The engine does not keep its document: once the host closes the document
// or frees its handle, the engine's runs fail and the engine can still be
// read and freed.
TEST(ExtractionEngineDocumentTest, RunsFailOnceTheDocumentIsGone) {
  // Taken before the first document is made, so that the comparison at the end counts what both
  // rounds leave behind.
  const int handles_before = host::ActiveHandles();
  for (const bool close : {true, false}) {
    SCOPED_TRACE(close ? "closed" : "freed");
    const uint64_t doc = CreateDocument(nullptr);
    const uint64_t engine = CreateExtractionEngine(doc, kTaxonomies);
    ASSERT_NE(engine, 0u) << host::Last().message;
    // A first run while the document is still there, so the later failure is due to losing the
    // document and not to the engine or its taxonomy. Nothing is tagged, so the exact count does
    // not matter.
    EXPECT_GE(ProcessAndSaveExtraction(engine), 0) << host::Last().message;
    // Closing the document and only freeing its handle are separate calls, yet the engine must
    // report the same error after either.
    if (close) {
      EXPECT_EQ(CloseDocument(doc), 0);
    } else {
      FreeHandle(doc);
    }
    EXPECT_EQ(ProcessAndSaveExtraction(engine), -1);
    EXPECT_LAST_ERROR(100, "extraction and save failed: document is closed");
    // This answer comes from the engine itself and still works without the document; the list is
    // empty because no validations were set on it.
    EXPECT_EQ(Take(GetDocumentTaxonValidations(engine)), "[]");
    FreeExtractionEngine(engine);
  }
  // Both ways of letting go of the document, together with FreeExtractionEngine, must give back
  // every handle. An engine that held on to its document would show here as a higher count.
  EXPECT_EQ(host::ActiveHandles(), handles_before);
}

}  // namespace
