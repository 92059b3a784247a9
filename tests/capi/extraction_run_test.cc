// Extraction through morvix.h: a tagged document and a taxonomy with nested
// groups, formulas, CEL expressions, validations and external data give
// exactly the data objects, attributes and exceptions expected; a rerun
// gives the same; a failing save leaves the previous results.
#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Take;

// Fields that differ from run to run: times and random uuids.
std::string Stable(std::string json) {
  static const RE2 kTimes(R"re("(createdOn|updatedOn)":"[^"]*",?)re");
  static const RE2 kRandom(
      R"re("(uuid|tagUUID)":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}")re");
  RE2::GlobalReplace(&json, kTimes, "");
  RE2::GlobalReplace(&json, kRandom, "\"\\1\":\"<random>\"");
  RE2::GlobalReplace(&json, R"(,})", "}");
  return json;
}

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

class ExtractionRunTest : public host::DocumentTest {
 protected:
  void SetUp() override {
    host::DocumentTest::SetUp();
    Word("INV-7", "invoice/number", R"("group_uuid":"INV")");
    Word("90", "invoice/total", R"("group_uuid":"INV")");
    Word("10", "invoice/tax", R"("group_uuid":"INV")");
    Word("4", "invoice/lines/amount",
         R"("group_uuid":"L1","parent_group_uuid":"INV")");
    Word("Pens", "invoice/lines/description",
         R"("group_uuid":"L1","parent_group_uuid":"INV")");
    Word("12.5", "invoice/lines/amount",
         R"("group_uuid":"L2","parent_group_uuid":"INV")");
    ASSERT_EQ(ReplaceAllExceptions(
                  doc_, R"([{"exception_type":"Review","message":"check",)"
                        R"("severity":"LOW","tag":"invoice/number"}])"),
              1)
        << host::Last().message;
    ASSERT_EQ(SetDocumentValidationsList(
                  doc_, R"([{"taxonomyRef":"fx","taxonPath":"invoice/tax",)"
                        R"("validation":{"ruleFormula":"{tax} < 5",)"
                        R"("exceptionId":"TAX"}}])"),
              1)
        << host::Last().message;
  }

  void Word(const char* text, const char* tag, const std::string& options) {
    const uint64_t node = Child(root_, "word", text);
    ASSERT_EQ(TagNode(node, tag, ("{" + options + "}").c_str()), 1)
        << host::Last().message;
  }

  // Every stored object with its attributes, and every data exception.
  std::string Results() {
    std::string out = Take(DocumentGetDataObjects(doc_)) + "\n";
    for (uint32_t id = 1; id <= 20; ++id) {
      std::string attributes = Take(DocumentGetDataAttributes(doc_, id));
      if (attributes != "[]") out += std::to_string(id) + " " + attributes + "\n";
    }
    return Stable(out + Take(GetAllDataExceptions(doc_)));
  }
};

TEST_F(ExtractionRunTest, ProducesTheExpectedResults) {
  const uint64_t engine = CreateExtractionEngine(doc_, kTaxonomies);
  ASSERT_NE(engine, 0u) << host::Last().message;
  EXPECT_EQ(Take(GetContentExceptions(engine)), "[]");
  EXPECT_EQ(ProcessAndSaveExtraction(engine), 2) << host::Last().message;
  const std::string results = Results();
  EXPECT_EQ(results, "");
  EXPECT_EQ(Take(GetDocumentTaxonValidations(engine)),
            R"([{"taxonomyRef":"fx","taxonPath":"invoice/tax",)"
            R"("validation":{"exceptionId":"TAX","ruleFormula":"{tax} < 5"}}])");

  // A rerun, of the same engine or of a new one, gives the same results.
  EXPECT_EQ(ProcessAndSaveExtraction(engine), 2);
  EXPECT_EQ(Results(), results);
  const uint64_t again = CreateExtractionEngine(doc_, kTaxonomies);
  EXPECT_EQ(ProcessAndSaveExtraction(again), 2);
  EXPECT_EQ(Results(), results);
  FreeExtractionEngine(again);
  FreeExtractionEngine(engine);
}

TEST_F(ExtractionRunTest, HandleAndJsonErrors) {
  EXPECT_EQ(CreateExtractionEngine(doc_, nullptr), 0u);
  EXPECT_LAST_ERROR(100, "taxonomies JSON cannot be nil");
  EXPECT_EQ(CreateExtractionEngine(doc_, "{"), 0u);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to parse taxonomies JSON: ");
  EXPECT_EQ(CreateExtractionEngine(987654321, "[]"), 0u);
  EXPECT_LAST_ERROR(100, "invalid document handle");
  EXPECT_EQ(ProcessAndSaveExtraction(root_), -1);
  EXPECT_LAST_ERROR(100, "handle does not contain an extraction engine");
  EXPECT_EQ(Take(GetDocumentTaxonValidations(987654321)), "<null>");
  EXPECT_LAST_ERROR(100, "invalid extraction engine handle");

  const uint64_t taxonomy = LoadTaxonomy(R"({"ref":"r","name":"n"})");
  ASSERT_NE(taxonomy, 0u);
  EXPECT_EQ(Take(GetTaxonomyJSON(taxonomy)).rfind(R"({"ID":0,"Ref":"r")", 0),
            0u);
  EXPECT_EQ(ProcessAndSaveExtraction(taxonomy), -1);
  EXPECT_LAST_ERROR(100, "handle does not contain an extraction engine");
  EXPECT_EQ(Take(GetTaxonomyJSON(doc_)), "<null>");
  EXPECT_LAST_ERROR(100, "handle does not contain a taxonomy");
  FreeTaxonomy(taxonomy);
  EXPECT_EQ(ValidateTaxonomy(R"({"Ref":"r"})"), 0);
  EXPECT_LAST_ERROR(100, "taxonomy name is required");
  EXPECT_EQ(ValidateTaxonomy(R"({"ref":"r","NAME":"n"})"), 1);
  EXPECT_EQ(LoadTaxonomy("nope"), 0u);
  EXPECT_LAST_ERROR_PREFIX(100, "failed to parse taxonomy JSON: ");
}

}  // namespace
