// Which data object and which taxon a tagged value ends up with: tags that
// share a group uuid make one object, groups of different paths that share
// a group uuid each keep their objects (the later ones with a numbered
// uuid, their children still under them), and a value is typed, derived,
// filled in and validated by the taxon at its own path where taxons share a
// name.
#include <re2/re2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "extraction_cases.h"
#include "host.h"

namespace {

using extraction_cases::IdentityCase;
using extraction_cases::RunCases;
using extraction_cases::Stored;
using extraction_cases::Word;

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
      {"fields of one taxon without groups are one group",
       R"([{"Name": "doc", "Enabled": true, "Children": [
             {"Name": "a", "Enabled": true},
             {"Name": "b", "Enabled": true}]}])",
       {{"doc/a", "1", R"("group_uuid": "U")"},
        {"doc/b", "2", R"("group_uuid": "U")"}},
       1,
       "U doc: doc/a=1 STRING; doc/b=2 STRING;\n"},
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

// inv, a group, with the fields x, addr (not a group, unless `addr_group`)
// with its own name, and name: both names are fields of the inv object and
// both carry the tag "name". `name` and `addr_name` are added to the two
// name taxons' members, `more` to inv's children.
std::string Inv(const std::string& name, const std::string& addr_name = "",
                bool addr_group = false, const std::string& more = "") {
  return std::string(R"([{"Name": "inv", "Group": true, "Enabled": true,)") +
         R"( "Children": [{"Name": "x", "Enabled": true},)" +
         R"( {"Name": "addr", "Enabled": true, "Group": )" +
         (addr_group ? "true" : "false") +
         R"(, "Children": [{"Name": "name", "Enabled": true)" + addr_name +
         R"(}]}, {"Name": "name", "Enabled": true)" + name + "}" + more + "]}]";
}

constexpr char kNameRule[] = R"(, "ValidationRules": [{"ruleFormula": "false",)"
                             R"( "exceptionId": "inv-name-rule"}])";
constexpr char kAddrNameRule[] =
    R"(, "ValidationRules": [{"ruleFormula": "false",)"
    R"( "exceptionId": "addr-name-rule"}])";

// The rules of every field an object holds are checked, a field below a
// taxon that is not a group included, each against the attributes at its
// own path; a field without such an attribute is checked on the object.
TEST(ExtractionIdentityTest, ValidationsOfFieldsByTheirPath) {
  const Word addr_name{"inv/addr/name", "Main St", R"("group_uuid": "G")"};
  const Word name{"inv/name", "Bob", R"("group_uuid": "G")"};
  RunCases({
      {"a field's rule, only the same-named nested field tagged",
       Inv(kNameRule),
       {addr_name},
       1,
       "G inv: inv/addr/name=Main St STRING;\n"
       "!inv-name-rule inv/name on object\n"},
      {"a field's rule, both names tagged",
       Inv(kNameRule),
       {addr_name, name},
       1,
       "G inv: inv/addr/name=Main St STRING; inv/name=Bob STRING;\n"
       "!inv-name-rule inv/name on inv/name\n"},
      {"the rule of a field below a taxon that is not a group",
       Inv("", kAddrNameRule),
       {addr_name, name},
       1,
       "G inv: inv/addr/name=Main St STRING; inv/name=Bob STRING;\n"
       "!addr-name-rule inv/addr/name on inv/addr/name\n"},
      {"that field not tagged",
       Inv("", kAddrNameRule),
       {name},
       1,
       "G inv: inv/name=Bob STRING;\n"
       "!addr-name-rule inv/addr/name on object\n"},
      {"the same field below a group",
       Inv("", kAddrNameRule, true),
       {{"inv/addr/name", "Main St",
         R"("group_uuid": "A", "parent_group_uuid": "G")"},
        name},
       1,
       "G inv: inv/name=Bob STRING;\n"
       "A inv/addr in G: inv/addr/name=Main St STRING;\n"
       "!addr-name-rule inv/addr/name on inv/addr/name\n"},
  });
}

// A fallback, a blank attribute, a copied sibling value and a formula's
// reference are for the field at their path, whatever other field of the
// object shares its name.
TEST(ExtractionIdentityTest, DerivedValuesOfFieldsByTheirPath) {
  const std::vector<Word> addr_name_and_x = {
      {"inv/addr/name", "Main St", R"("group_uuid": "G")"},
      {"inv/x", "1", R"("group_uuid": "G")"}};
  RunCases({
      {"a fallback expression",
       Inv(R"(, "EnableFallbackExpression": true,)"
           R"( "FallbackExpression": "'unknown'")"),
       addr_name_and_x, 1,
       "G inv: inv/addr/name=Main St STRING; inv/x=1 STRING;"
       " inv/name=unknown ;\n"},
      {"a blank attribute", Inv(R"(, "EnableFallbackExpression": true)"),
       addr_name_and_x, 1,
       "G inv: inv/addr/name=Main St STRING; inv/x=1 STRING;"
       " inv/name= ;\n"},
      {"a copy of a labelled sibling",
       Inv(R"(, "Label": "Owner")", "", false,
           R"(, {"Name": "owner", "Enabled": true, "ValuePath": "EXPRESSION",)"
           R"j( "Expression": "getAttribute('Owner')"})j"),
       {{"inv/addr/name", "Main St", R"("group_uuid": "G")"},
        {"inv/name", "Bob", R"("group_uuid": "G")"}},
       1,
       "G inv: inv/addr/name=Main St STRING; inv/name=Bob STRING;"
       " inv/owner=Bob ;\n"},
      {"a formula's reference to its parent's field",
       Inv("", "", false,
           R"(, {"Name": "lines", "Group": true, "Enabled": true,)"
           R"( "Children": [{"Name": "amount", "Enabled": true},)"
           R"( {"Name": "owner", "Enabled": true, "ValuePath": "FORMULA",)"
           R"( "SemanticDefinition": "{../name}"}]})"),
       {{"inv/addr/name", "Main St", R"("group_uuid": "G")"},
        {"inv/name", "Bob", R"("group_uuid": "G")"},
        {"inv/lines/amount", "1",
         R"("group_uuid": "L", "parent_group_uuid": "G")"}},
       1,
       "G inv: inv/addr/name=Main St STRING; inv/name=Bob STRING;\n"
       "L inv/lines in G: inv/lines/amount=1 STRING;"
       " inv/lines/owner=Bob STRING;\n"},
  });
}

// A value filled in from the previous object is the field's at its path:
// objects without it get a copy, those with another field of its name too.
TEST(ExtractionIdentityTest, FillFromPreviousByPath) {
  RunCases({
      {"a field beside a same-named nested field",
       Inv(""),
       {{"inv/name", "Bob",
         R"("group_uuid": "G1",)"
         R"( "data": {"fill_missing_values_from_previous": true})"},
        {"inv/addr/name", "Main", R"("group_uuid": "G2")"},
        {"inv/x", "2", R"("group_uuid": "G2")"},
        {"inv/x", "3", R"("group_uuid": "G3")"}},
       3,
       "G1 inv: inv/name=Bob STRING;\n"
       "G2 inv: inv/addr/name=Main STRING; inv/x=2 STRING;"
       " inv/name=Bob STRING;\n"
       "G3 inv: inv/x=3 STRING; inv/name=Bob STRING;\n"},
  });
}

// A formula field "ref" of inv computing `formula`.
std::string Ref(const std::string& formula) {
  return R"(, {"Name": "ref", "Enabled": true, "ValuePath": "FORMULA",)"
         R"( "SemanticDefinition": ")" +
         formula + R"("})";
}

// What a formula's reference reaches: a bare name every value of that name
// the object holds, a path the fields of the group at that path, a field's
// external name the values at that field's path.
TEST(ExtractionIdentityTest, FormulaReferencesToFields) {
  const std::vector<Word> names = {
      {"inv/addr/name", "Main St", R"("group_uuid": "G")"},
      {"inv/name", "Bob", R"("group_uuid": "G")"}};
  RunCases({
      {"a bare name", Inv("", "", false, Ref("{name}")), names, 1,
       "G inv: inv/addr/name=Main St STRING; inv/name=Bob STRING;"
       " inv/ref=[Main St Bob] STRING;\n"},
      {"a path through a taxon that is not a group",
       Inv("", "", false, Ref("{addr/name}")), names, 1,
       "G inv: inv/addr/name=Main St STRING; inv/name=Bob STRING;"
       " inv/ref=[] STRING;\n"},
      {"a path through a group", Inv("", "", true, Ref("{addr/name}")),
       {{"inv/addr/name", "Main St",
         R"("group_uuid": "A", "parent_group_uuid": "G")"},
        {"inv/name", "Bob", R"("group_uuid": "G")"}},
       1,
       "G inv: inv/name=Bob STRING; inv/ref=[Main St] STRING;\n"
       "A inv/addr in G: inv/addr/name=Main St STRING;\n"},
      {"a field's external name",
       Inv(R"(, "ExternalName": "Customer")", "", false, Ref("{Customer}")),
       names, 1,
       "G inv: inv/addr/name=Main St STRING; inv/name=Bob STRING;"
       " inv/ref=Bob STRING;\n"},
  });
}

// An invoice with two fields and lines of two fields.
constexpr char kInvoice[] =
    R"([{"Name": "invoice", "Group": true, "Enabled": true, "Children": [
          {"Name": "number", "Enabled": true},
          {"Name": "total", "Enabled": true},
          {"Name": "lines", "Group": true, "Enabled": true, "Children": [
            {"Name": "amount", "Enabled": true},
            {"Name": "description", "Enabled": true}]}]}])";

// Tags that share a group uuid make one object, whatever fields other
// groups have: each group counts its own occurrences of a name from cell 0.
// A name given twice in one group still makes a row per occurrence.
TEST(ExtractionIdentityTest, TagsSharingAGroupUuidMakeOneObject) {
  RunCases({
      {"the second invoice has a field the first lacks",
       kInvoice,
       {{"invoice/number", "INV-1", R"("group_uuid": "I1")"},
        {"invoice/number", "INV-2", R"("group_uuid": "I2")"},
        {"invoice/total", "99", R"("group_uuid": "I2")"}},
       2,
       "I1 invoice: invoice/number=INV-1 STRING;\n"
       "I2 invoice: invoice/number=INV-2 STRING; invoice/total=99 STRING;\n"},
      {"lines of two invoices with uneven fields",
       kInvoice,
       {{"invoice/number", "INV-1", R"("group_uuid": "I1")"},
        {"invoice/lines/amount", "1",
         R"("group_uuid": "L1", "parent_group_uuid": "I1")"},
        {"invoice/lines/amount", "2",
         R"("group_uuid": "L2", "parent_group_uuid": "I1")"},
        {"invoice/lines/description", "Pens",
         R"("group_uuid": "L2", "parent_group_uuid": "I1")"},
        {"invoice/number", "INV-2", R"("group_uuid": "I2")"},
        {"invoice/lines/description", "Ink",
         R"("group_uuid": "L3", "parent_group_uuid": "I2")"},
        {"invoice/lines/amount", "3",
         R"("group_uuid": "L3", "parent_group_uuid": "I2")"}},
       2,
       "I1 invoice: invoice/number=INV-1 STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/amount=1 STRING;\n"
       "L2 invoice/lines in I1: invoice/lines/amount=2 STRING;"
       " invoice/lines/description=Pens STRING;\n"
       "I2 invoice: invoice/number=INV-2 STRING;\n"
       "L3 invoice/lines in I2: invoice/lines/description=Ink STRING;"
       " invoice/lines/amount=3 STRING;\n"},
      {"tags without uuids of their own",
       kInvoice,
       {{"invoice/number", "INV-1", R"("group_uuid": "I1", "uuid": "")"},
        {"invoice/total", "99", R"("group_uuid": "I2", "uuid": "")"}},
       2,
       "I1 invoice: invoice/number=INV-1 STRING;\n"
       "I2 invoice: invoice/total=99 STRING;\n"},
      {"rows of one group uuid",
       kInvoice,
       {{"invoice/number", "INV-1", R"("group_uuid": "I")"},
        {"invoice/lines/amount", "1",
         R"("group_uuid": "G", "parent_group_uuid": "I")"},
        {"invoice/lines/description", "Pens",
         R"("group_uuid": "G", "parent_group_uuid": "I")"},
        {"invoice/lines/amount", "2",
         R"("group_uuid": "G", "parent_group_uuid": "I")"},
        {"invoice/lines/description", "Ink",
         R"("group_uuid": "G", "parent_group_uuid": "I")"},
        {"invoice/lines/amount", "3",
         R"("group_uuid": "G", "parent_group_uuid": "I")"}},
       1,
       "I invoice: invoice/number=INV-1 STRING;\n"
       "G invoice/lines in I: invoice/lines/amount=1 STRING;"
       " invoice/lines/description=Pens STRING;\n"
       "G1 invoice/lines in I: invoice/lines/amount=2 STRING;"
       " invoice/lines/description=Ink STRING;\n"
       "G2 invoice/lines in I: invoice/lines/amount=3 STRING;\n"},
      {"a group's count goes on from an explicit cell index",
       kInvoice,
       {{"invoice/number", "INV-1", R"("group_uuid": "I", "cell_index": 1)"},
        {"invoice/total", "99", R"("group_uuid": "I", "cell_index": 1)"},
        {"invoice/number", "INV-2", R"("group_uuid": "I")"},
        {"invoice/total", "98", R"("group_uuid": "I")"}},
       2,
       "I invoice: invoice/number=INV-1 STRING; invoice/total=99 STRING;\n"
       "I2 invoice: invoice/number=INV-2 STRING; invoice/total=98 STRING;\n"},
  });
}

// Groups with every field present, and rows without a group uuid, come out
// as they always did.
TEST(ExtractionIdentityTest, FullGroupsAndRowsWithoutGroupUuidsAsBefore) {
  RunCases({
      {"two invoices with lines, every field present",
       kInvoice,
       {{"invoice/number", "INV-1", R"("group_uuid": "I1")"},
        {"invoice/total", "10", R"("group_uuid": "I1")"},
        {"invoice/lines/amount", "1",
         R"("group_uuid": "L1", "parent_group_uuid": "I1")"},
        {"invoice/lines/description", "Pens",
         R"("group_uuid": "L1", "parent_group_uuid": "I1")"},
        {"invoice/number", "INV-2", R"("group_uuid": "I2")"},
        {"invoice/total", "20", R"("group_uuid": "I2")"},
        {"invoice/lines/amount", "2",
         R"("group_uuid": "L2", "parent_group_uuid": "I2")"},
        {"invoice/lines/description", "Ink",
         R"("group_uuid": "L2", "parent_group_uuid": "I2")"},
        {"invoice/lines/amount", "3",
         R"("group_uuid": "L3", "parent_group_uuid": "I2")"},
        {"invoice/lines/description", "Tape",
         R"("group_uuid": "L3", "parent_group_uuid": "I2")"}},
       2,
       "I1 invoice: invoice/number=INV-1 STRING; invoice/total=10 STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/amount=1 STRING;"
       " invoice/lines/description=Pens STRING;\n"
       "I2 invoice: invoice/number=INV-2 STRING; invoice/total=20 STRING;\n"
       "L2 invoice/lines in I2: invoice/lines/amount=2 STRING;"
       " invoice/lines/description=Ink STRING;\n"
       "L3 invoice/lines in I2: invoice/lines/amount=3 STRING;"
       " invoice/lines/description=Tape STRING;\n"},
      {"rows without a group uuid, the n-th of each name in the n-th row",
       kInvoice,
       {{"invoice/number", "INV-1", R"("group_uuid": "I")"},
        {"invoice/lines/amount", "1", R"("group_uuid": "")"},
        {"invoice/lines/amount", "2", R"("group_uuid": "")"},
        {"invoice/lines/description", "Pens", R"("group_uuid": "")"}},
       1,
       "I invoice: invoice/number=INV-1 STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c0 invoice/lines in I:"
       " invoice/lines/amount=1 STRING;"
       " invoice/lines/description=Pens STRING;\n"
       "38ce2458-ac4b-3e1f-92ab-317137f06db2 invoice/lines in I:"
       " invoice/lines/amount=2 STRING;\n"},
  });
}

// inv, a group, with the field x, the field addr (not a group) holding
// city, and the field zip directly under inv; `city` and `zip` are added to
// the two fields' members.
std::string Nested(const std::string& city, const std::string& zip) {
  return std::string(R"([{"Name": "inv", "Group": true, "Enabled": true,)") +
         R"( "Children": [{"Name": "x", "Enabled": true},)" +
         R"( {"Name": "addr", "Enabled": true, "Children": [)" +
         R"({"Name": "city", "Enabled": true)" + city + "}]}," +
         R"( {"Name": "zip", "Enabled": true)" + zip + "}]}]";
}

// A field below a taxon that is not a group gets what a field directly
// under the group gets: its derived value, its fallback, its blank value
// and the previous object's value.
TEST(ExtractionIdentityTest, FieldsBelowATaxonThatIsNotAGroup) {
  const std::string fallback =
      R"(, "EnableFallbackExpression": true, "FallbackExpression": "'none'")";
  const std::string blank = R"(, "EnableFallbackExpression": true)";
  const std::string expression =
      R"(, "ValuePath": "EXPRESSION", "Expression": "'made'")";
  const Word x{"inv/x", "1", R"("group_uuid": "G")"};
  RunCases({
      {"a fallback expression", Nested(fallback, fallback), {x}, 1,
       "G inv: inv/x=1 STRING; inv/addr/city=none ; inv/zip=none ;\n"},
      {"a blank value", Nested(blank, blank), {x}, 1,
       "G inv: inv/x=1 STRING; inv/addr/city= ; inv/zip= ;\n"},
      {"an expression", Nested(expression, expression), {x}, 1,
       "G inv: inv/x=1 STRING; inv/addr/city=made ; inv/zip=made ;\n"},
      {"a tagged value before the fallback", Nested(fallback, fallback),
       {{"inv/addr/city", "Rome", R"("group_uuid": "G")"},
        {"inv/zip", "00100", R"("group_uuid": "G")"}},
       1, "G inv: inv/addr/city=Rome STRING; inv/zip=00100 STRING;\n"},
      {"filled in from the previous object", Nested("", ""),
       {{"inv/addr/city", "Main",
         R"("group_uuid": "G1",)"
         R"( "data": {"fill_missing_values_from_previous": true})"},
        {"inv/zip", "123",
         R"("group_uuid": "G1",)"
         R"( "data": {"fill_missing_values_from_previous": true})"},
        {"inv/x", "2", R"("group_uuid": "G2")"},
        {"inv/addr/city", "Side", R"("group_uuid": "G3")"},
        {"inv/x", "4", R"("group_uuid": "G4")"}},
       4,
       "G1 inv: inv/addr/city=Main STRING; inv/zip=123 STRING;\n"
       "G2 inv: inv/x=2 STRING; inv/addr/city=Main STRING;"
       " inv/zip=123 STRING;\n"
       "G3 inv: inv/addr/city=Side STRING; inv/zip=123 STRING;\n"
       "G4 inv: inv/x=4 STRING; inv/addr/city=Side STRING;"
       " inv/zip=123 STRING;\n"},
  });
}

}  // namespace

// A rerun of one engine reads afresh which nodes carry tags, and keeps the
// tags it read before of the nodes it read before.
TEST(ExtractionRerunTest, RereadsTheTaggedNodesButNotTheirTags) {
  const uint64_t doc = CreateDocument(nullptr);
  const uint64_t root = GetDocumentContentNode(doc);
  auto word = [&](const char* text) {
    return AddChildContent(root, "word", text, -1);
  };
  const uint64_t both = word("1");
  const uint64_t alone = word("2");
  ASSERT_EQ(TagNode(both, "a/x", R"({"groupUUID":"G1"})"), 1);
  ASSERT_EQ(TagNode(both, "a/y", R"({"groupUUID":"G1"})"), 1);
  ASSERT_EQ(TagNode(alone, "a/x", R"({"groupUUID":"G2"})"), 1);
  const std::string taxonomies =
      std::string(R"([{"Ref": "t", "Name": "T", "Taxons": )") +
      R"([{"Name": "a", "Group": true, "Enabled": true, "Children": [
            {"Name": "x", "Enabled": true}, {"Name": "y", "Enabled": true}]}])" +
      "}]";
  const uint64_t engine = CreateExtractionEngine(doc, taxonomies.c_str());
  ASSERT_EQ(ProcessAndSaveExtraction(engine), 2) << host::Last().message;
  EXPECT_EQ(Stored(doc),
            "G1 a: a/x=1 STRING; a/y=1 STRING;\nG2 a: a/x=2 STRING;\n");

  // One of two tags off a node read before: unseen. The last tag off a
  // node: the node is left out. A node tagged since: taken in.
  ASSERT_EQ(RemoveNodeTag(both, "a/y"), 1);
  ASSERT_EQ(RemoveNodeTag(alone, "a/x"), 1);
  // Its place on its page is read with it.
  const uint64_t page = AddChildContent(root, "page", "", 0);
  const uint64_t later = AddChildContent(page, "word", "3", -1);
  ASSERT_EQ(TagNode(later, "a/x", R"({"groupUUID":"G3"})"), 1);
  ASSERT_EQ(ProcessAndSaveExtraction(engine), 2) << host::Last().message;
  EXPECT_EQ(Stored(doc),
            "G1 a: a/x=1 STRING; a/y=1 STRING;\nG3 a: a/x=3 STRING;\n");
  uint32_t g3 = 0;
  EXPECT_TRUE(RE2::PartialMatch(host::Take(DocumentGetDataObjects(doc)),
                                R"re("id":(\d+),[^{}]*"uuid":"G3")re", &g3));
  const std::string features = host::Take(DocumentGetDataAttributes(doc, g3));
  EXPECT_NE(features.find(R"("dataFeatures":{"page_number":1})"),
            std::string::npos)
      << features;

  // A new engine reads everything afresh.
  const uint64_t fresh = CreateExtractionEngine(doc, taxonomies.c_str());
  ASSERT_EQ(ProcessAndSaveExtraction(fresh), 2) << host::Last().message;
  EXPECT_EQ(Stored(doc), "G1 a: a/x=1 STRING;\nG3 a: a/x=3 STRING;\n");
  FreeExtractionEngine(engine);
  FreeExtractionEngine(fresh);
  host::FreeAll({root, both, alone, page, later});
  EXPECT_EQ(CloseDocument(doc), 0);
}
