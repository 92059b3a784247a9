// Which data object and which taxon a tagged value ends up with: groups of
// different paths that share a group uuid each keep their objects (the
// later ones with a numbered uuid, their children still under them), and a
// value is typed by the taxon at its own path where taxons share a name.
#include <re2/re2.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host.h"

namespace {

using host::Take;

struct Word {
  const char* tag;
  const char* text;     // the tagged node's content, which is the value
  const char* options;  // the tag options' members
};

struct IdentityCase {
  const char* name;
  const char* taxons;  // the "Taxons" list of one taxonomy
  std::vector<Word> words;
  int roots;
  const char* stored;  // see Stored()
};

// What a host reads back: each stored object as "<uuid> <path>", with
// " in <parent's uuid>" for a child, then its attributes as
// "<path>=<value> <type>" (with " <decimalValue>" when there is one), one
// a line; then each data exception's message after "!".
std::string Stored(uint64_t doc) {
  std::string out;
  const std::string objects = Take(DocumentGetDataObjects(doc));
  std::map<uint32_t, std::string> uuids;
  re2::StringPiece rest(objects);
  std::string object;
  std::vector<std::string> listed;
  while (RE2::FindAndConsume(&rest, R"re((\{[^{}]*\}))re", &object)) {
    listed.push_back(object);
    uint32_t id = 0;
    std::string uuid;
    RE2::PartialMatch(object, R"re([{,]"id":(\d+))re", &id);
    RE2::PartialMatch(object, R"re("uuid":"([^"]*)")re", &uuid);
    uuids[id] = uuid;
  }
  for (const std::string& o : listed) {
    uint32_t id = 0;
    uint32_t parent = 0;
    std::string path;
    RE2::PartialMatch(o, R"re([{,]"id":(\d+))re", &id);
    RE2::PartialMatch(o, R"re("path":"([^"]*)")re", &path);
    out += uuids[id] + " " + path;
    if (RE2::PartialMatch(o, R"re("parentId":(\d+))re", &parent)) {
      out += " in " + uuids[parent];
    }
    out += ":";
    std::string attributes = Take(DocumentGetDataAttributes(doc, id));
    RE2::GlobalReplace(&attributes, R"re("dataFeatures":\{[^{}]*\},)re", "");
    re2::StringPiece a_rest(attributes);
    std::string a;
    while (RE2::FindAndConsume(&a_rest, R"re((\{[^{}]*\}))re", &a)) {
      std::string a_path, value, type, decimal;
      RE2::PartialMatch(a, R"re("path":"([^"]*)")re", &a_path);
      RE2::PartialMatch(a, R"re("value":"([^"]*)")re", &value);
      RE2::PartialMatch(a, R"re("typeAtCreation":"([^"]*)")re", &type);
      out += " " + a_path + "=" + value + " " + type;
      if (RE2::PartialMatch(a, R"re("decimalValue":([^,}]*))re", &decimal)) {
        out += " " + decimal;
      }
      out += ";";
    }
    out += "\n";
  }
  const std::string exceptions = Take(GetAllDataExceptions(doc));
  re2::StringPiece e_rest(exceptions);
  std::string message;
  while (RE2::FindAndConsume(&e_rest, R"re("message":"([^"]*)")re", &message)) {
    out += "!" + message + "\n";
  }
  return out;
}

// Runs an engine of the case's taxonomy on a new document that holds one
// tagged word per entry; the stored results.
std::string Run(const IdentityCase& c) {
  const uint64_t doc = CreateDocument(nullptr);
  EXPECT_NE(doc, 0u) << host::Last().message;
  const uint64_t root = GetDocumentContentNode(doc);
  for (const Word& w : c.words) {
    const uint64_t node = AddChildContent(root, "word", w.text, -1);
    EXPECT_EQ(
        TagNode(node, w.tag, (std::string("{") + w.options + "}").c_str()), 1)
        << host::Last().message;
    FreeHandle(node);
  }
  FreeHandle(root);
  const std::string taxonomies =
      std::string(R"([{"Ref": "t", "Name": "T", "Taxons": )") + c.taxons + "}]";
  const uint64_t engine = CreateExtractionEngine(doc, taxonomies.c_str());
  EXPECT_NE(engine, 0u) << host::Last().message;
  EXPECT_EQ(ProcessAndSaveExtraction(engine), c.roots) << host::Last().message;
  FreeExtractionEngine(engine);
  std::string stored = Stored(doc);
  EXPECT_EQ(CloseDocument(doc), 0);
  return stored;
}

void RunCases(const std::vector<IdentityCase>& cases) {
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c), c.stored);
  }
}

constexpr char kTwoGroups[] =
    R"([{"Name": "a", "Group": true, "Enabled": true, "Children": [
          {"Name": "x", "Enabled": true}]},
        {"Name": "b", "Group": true, "Enabled": true, "Children": [
          {"Name": "y", "Enabled": true}]}])";

// Groups of different paths tagged with one group uuid: each object is
// stored, the first in taxon order with the uuid and the later ones with
// the uuid and the smallest free number; children stay with their parent.
TEST(ExtractionIdentityTest, GroupsOfDifferentPathsShareAGroupUuid) {
  RunCases({
      {"a field and a nested group's field",
       R"([{"Name": "inv", "Group": true, "Enabled": true, "Children": [
             {"Name": "x", "Enabled": true},
             {"Name": "lines", "Group": true, "Enabled": true, "Children": [
               {"Name": "amount", "TaxonType": "NUMBER", "Enabled": true}]}]}])",
       {{"inv/x", "1", R"("group_uuid": "U")"},
        {"inv/lines/amount", "2", R"("group_uuid": "U", "cell_index": 0)"}},
       1,
       "U inv: inv/x=1 STRING;\n"
       "U1 inv/lines in U: inv/lines/amount=2 NUMBER 2;\n"},
      {"two top-level groups",
       kTwoGroups,
       {{"b/y", "2", R"("group_uuid": "U")"},
        {"a/x", "1", R"("group_uuid": "U")"}},
       2,
       "U a: a/x=1 STRING;\n"
       "U1 b: b/y=2 STRING;\n"},
      {"the numbered object's children stay under it",
       R"([{"Name": "a", "Group": true, "Enabled": true, "Children": [
             {"Name": "x", "Enabled": true},
             {"Name": "sub", "Group": true, "Enabled": true, "Children": [
               {"Name": "z", "Enabled": true}]}]},
           {"Name": "b", "Group": true, "Enabled": true, "Children": [
             {"Name": "y", "Enabled": true},
             {"Name": "sub", "Group": true, "Enabled": true, "Children": [
               {"Name": "w", "Enabled": true}]}]}])",
       {{"a/x", "1", R"("group_uuid": "U")"},
        {"b/y", "2", R"("group_uuid": "U")"},
        {"a/sub/z", "3", R"("group_uuid": "S1", "parent_group_uuid": "U")"},
        {"b/sub/w", "4", R"("group_uuid": "S2", "parent_group_uuid": "U")"}},
       2,
       "U a: a/x=1 STRING;\n"
       "S1 a/sub in U: a/sub/z=3 STRING;\n"
       "U1 b: b/y=2 STRING;\n"
       "S2 b/sub in U1: b/sub/w=4 STRING;\n"},
      {"the next number is one no object was built with",
       kTwoGroups,
       {{"a/x", "1", R"("group_uuid": "U")"},
        {"b/y", "2", R"("group_uuid": "U", "cell_index": 0)"},
        {"b/y", "3", R"("group_uuid": "U", "cell_index": 1)"}},
       3,
       "U a: a/x=1 STRING;\n"
       "U2 b: b/y=2 STRING;\n"
       "U1 b: b/y=3 STRING;\n"},
      {"fields of one taxon without groups",
       R"([{"Name": "doc", "Enabled": true, "Children": [
             {"Name": "a", "Enabled": true},
             {"Name": "b", "Enabled": true}]}])",
       {{"doc/a", "1", R"("group_uuid": "U")"},
        {"doc/b", "2", R"("group_uuid": "U")"}},
       2,
       "U doc: doc/a=1 STRING;\n"
       "U1 doc: doc/b=2 STRING;\n"},
  });
}

// Taxons of one name with different types: each value is typed by the
// taxon at its own path, tagged or derived.
TEST(ExtractionIdentityTest, ValuesTypedByTheTaxonAtTheirPath) {
  RunCases({
      {"a field beside a nested group's field of its name",
       R"([{"Name": "inv", "Group": true, "Enabled": true, "Children": [
             {"Name": "lines", "Group": true, "Enabled": true, "Children": [
               {"Name": "amount", "TaxonType": "NUMBER", "Enabled": true}]},
             {"Name": "amount", "TaxonType": "STRING", "Enabled": true}]}])",
       {{"inv/amount", "hello", R"("group_uuid": "I")"},
        {"inv/lines/amount", "7",
         R"("group_uuid": "L", "parent_group_uuid": "I")"}},
       1,
       "I inv: inv/amount=hello STRING;\n"
       "L inv/lines in I: inv/lines/amount=7 NUMBER 7;\n"},
      {"a derived value",
       R"([{"Name": "inv", "Group": true, "Enabled": true, "Children": [
             {"Name": "lines", "Group": true, "Enabled": true, "Children": [
               {"Name": "amount", "TaxonType": "NUMBER", "Enabled": true}]},
             {"Name": "name", "Enabled": true},
             {"Name": "amount", "TaxonType": "STRING", "Enabled": true,
              "ValuePath": "EXPRESSION", "Expression": "'hello'"}]}])",
       {{"inv/name", "ACME", R"("group_uuid": "I")"}},
       1,
       "I inv: inv/name=ACME STRING; inv/amount=hello STRING;\n"},
      {"a field named as its group",
       R"([{"Name": "total", "Group": true, "Enabled": true, "Children": [
             {"Name": "total", "TaxonType": "NUMBER", "Enabled": true}]}])",
       {{"total/total", "5", R"("group_uuid": "T")"}},
       1,
       "T total: total/total=5 NUMBER 5;\n"},
  });
}

}  // namespace
