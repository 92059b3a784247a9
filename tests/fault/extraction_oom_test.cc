// An extraction run on a document opened in place, with one allocation of
// the run failing: the run fails with an error (or succeeds), its
// transaction is rolled back, the stored results are those of before or the
// new ones whole, and later writes of the host reach the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capi/host.h"
#include "fault/host_sweep.h"
#include "testing/temp_dir.h"

namespace fault {
namespace {

using host::Take;

// Numbers (exact decimals), formulas, validations, nested groups and data
// features on the attributes.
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
      {"Name": "lines", "Group": true, "Enabled": true, "Children": [
        {"Name": "amount", "TaxonType": "NUMBER", "Enabled": true},
        {"Name": "description", "TaxonType": "STRING", "Enabled": true}
      ]}
    ]}
  ]
}])json";

class ExtractionOomTest : public HostSweepTest {
 protected:
  void SetUp() override {
    HostSweepTest::SetUp();
    if (IsSkipped()) return;
    path_ = HostPath("doc.mrvx");
    const uint64_t doc = CreateDocument(nullptr);
    ASSERT_NE(doc, 0u);
    const uint64_t root = GetDocumentContentNode(doc);
    Word(root, "INV-7", "invoice/number", R"("group_uuid":"INV")");
    Word(root, "90.25", "invoice/total",
         R"("group_uuid":"INV","data":{"currency":"EUR","page":[1,2]})");
    Word(root, "10", "invoice/tax", R"("group_uuid":"INV")");
    Word(root, "4.5", "invoice/lines/amount",
         R"("group_uuid":"L1","parent_group_uuid":"INV")");
    Word(root, "Pens", "invoice/lines/description",
         R"("group_uuid":"L1","parent_group_uuid":"INV")");
    FreeHandle(root);
    ASSERT_EQ(SaveDocument(doc, path_.c_str()), 0) << host::Last().message;
    ASSERT_EQ(CloseDocument(doc), 0);
  }

  static void Word(uint64_t root, const char* text, const char* tag,
                   const std::string& options) {
    const uint64_t node = AddChildContent(root, "word", text, -1);
    ASSERT_NE(node, 0u) << host::Last().message;
    ASSERT_EQ(TagNode(node, tag, ("{" + options + "}").c_str()), 1)
        << host::Last().message;
    FreeHandle(node);
  }

  // The stored objects and all attributes' values and data exceptions, in
  // a form that two runs share.
  static std::string Results(uint64_t doc) {
    std::string out;
    const std::string objects = Take(DocumentGetDataObjects(doc));
    for (size_t at = objects.find("\"path\":"); at != std::string::npos;
         at = objects.find("\"path\":", at + 1)) {
      out += objects.substr(at, objects.find(',', at) - at) + ";";
    }
    const std::string exceptions = Take(GetAllDataExceptions(doc));
    for (size_t at = exceptions.find("\"message\":"); at != std::string::npos;
         at = exceptions.find("\"message\":", at + 1)) {
      out += exceptions.substr(at, exceptions.find(',', at) - at) + ";";
    }
    return out;
  }

  std::string path_;
};

TEST_F(ExtractionOomTest, RunInPlace) {
  // What a run stores, and what is stored before any run.
  std::string before, after;
  {
    const uint64_t doc = OpenDocument(path_.c_str(), 0, 0, 0);
    ASSERT_NE(doc, 0u);
    before = Results(doc);
    const uint64_t engine = CreateExtractionEngine(doc, kTaxonomies);
    ASSERT_EQ(ProcessAndSaveExtraction(engine), 1) << host::Last().message;
    after = Results(doc);
    FreeExtractionEngine(engine);
    ASSERT_EQ(CloseDocument(doc), 0);
    ASSERT_NE(after.find("invoice/lines"), std::string::npos) << after;
    ASSERT_NE(after.find("Total too small"), std::string::npos) << after;
  }

  const int runs = Sweep({.stride = 7}, {"doc.mrvx"}, [&](Attempt& run) {
    const uint64_t doc = OpenDocument(path_.c_str(), 0, 0, 0);
    ASSERT_NE(doc, 0u) << host::Last().message;
    const std::string stored = Results(doc);
    const uint64_t engine = CreateExtractionEngine(doc, kTaxonomies);
    ASSERT_NE(engine, 0u) << host::Last().message;
    const int roots =
        Armed(run, [&] { return ProcessAndSaveExtraction(engine); });
    FreeExtractionEngine(engine);
    if (roots < 0) {
      ExpectErrorRecorded("ProcessAndSaveExtraction");
      EXPECT_EQ(Results(doc), stored) << "a failed run changed the results";
    } else {
      EXPECT_EQ(Results(doc), after);
    }
    // The host goes on writing without a transaction of its own: the write
    // is in the file once the document is closed.
    const uint64_t root = GetDocumentContentNode(doc);
    const uint64_t child = AddChildContent(root, "note", "written after", -1);
    EXPECT_NE(child, 0u) << host::Last().message;
    FreeHandle(child);
    FreeHandle(root);
    ExpectUsable(doc, run);
    ASSERT_EQ(CloseDocument(doc), 0);

    const uint64_t reopened = OpenDocument(path_.c_str(), 1, 0, 0);
    ASSERT_NE(reopened, 0u) << host::Last().message;
    int notes = 0;
    host::FreeAll(host::TakeArray(
        DocumentSelect(reopened, "//note", nullptr, 0, &notes), notes));
    EXPECT_GE(notes, 1) << "the write after the failed run was lost";
    ASSERT_EQ(CloseDocument(reopened), 0);
  });
  EXPECT_GT(runs, 1);
  (void)before;
}

}  // namespace
}  // namespace fault
