// Which data object a tagged value lands in where tags with and without
// group uuids mix, where tags have no uuid of their own, and where a group
// lies below a taxon that is not a group; and what getAttribute finds among
// the fields an object holds.
#include <re2/re2.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extraction_cases.h"
#include "host.h"

namespace {

using extraction_cases::Objects;
using extraction_cases::RunCases;
using extraction_cases::RunWords;
using extraction_cases::StoredObject;
using extraction_cases::Word;

constexpr char kInvoice[] =
    R"([{"Name": "invoice", "Group": true, "Enabled": true, "Children": [
          {"Name": "number", "Enabled": true},
          {"Name": "total", "Enabled": true}]}])";

std::string OneTaxonomy(const std::string& taxons) {
  return R"([{"Ref": "t", "Name": "T", "Taxons": )" + taxons + "}]";
}

// Each word's text is "<row>-<field>": the words of one row share their
// text before the "-" (a group uuid's rows start with "I" or "R", those of
// tags without one with "E" or "A"). Checks that every value is stored
// once, that no object holds one field twice, values of two group uuids or
// two rows without a group uuid, and that no row is split over two
// objects.
void ExpectRowsKeptApart(const std::vector<Word>& words,
                         const std::string& stored) {
  SCOPED_TRACE(stored);
  std::map<std::string, int> seen;
  std::map<std::string, std::set<std::string>> objects_of_row;
  for (const StoredObject& object : Objects(stored)) {
    std::set<std::string> paths;
    std::set<std::string> group_uuids;
    std::set<std::string> rows;
    for (const auto& [path, value] : object.values) {
      EXPECT_TRUE(paths.insert(path).second)
          << "two values of " << path << " in " << object.line;
      ++seen[value];
      const std::string row = value.substr(0, value.find('-'));
      objects_of_row[row].insert(object.line);
      if (row[0] == 'I' || row[0] == 'R') group_uuids.insert(row);
      if (row[0] == 'E' || row[0] == 'A') rows.insert(row);
    }
    EXPECT_LE(group_uuids.size(), 1u) << object.line;
    EXPECT_LE(rows.size(), 1u) << "two rows in " << object.line;
  }
  for (const Word& w : words) EXPECT_EQ(seen[w.text], 1) << w.text;
  for (const auto& [row, objects] : objects_of_row) {
    EXPECT_EQ(objects.size(), 1u) << "row " << row << " split";
  }
}

struct Arrangement {
  const char* name;
  std::vector<Word> words;
  int roots;
};

// Runs each arrangement on one taxonomy of `taxons` and checks its rows as
// ExpectRowsKeptApart does.
void ExpectArrangementsKeptApart(const std::string& taxons,
                                 const std::vector<Arrangement>& arrangements) {
  for (const Arrangement& a : arrangements) {
    SCOPED_TRACE(a.name);
    ExpectRowsKeptApart(a.words,
                        RunWords(OneTaxonomy(taxons), a.words, a.roots));
  }
}

// The texts the words point at, kept for the run (a deque never moves
// them).
const char* Keep(std::string text) {
  static std::deque<std::string> texts;
  texts.push_back(std::move(text));
  return texts.back().c_str();
}

// Notation of the cases: U(g, f) a field of invoice tagged with group uuid
// g, E(row, f) one tagged with "group_uuid": "" (no group uuid), A(row, f)
// one added with AddTag (no group uuid, no uuid of its own), R(f) one
// tagged without the key (a new random group uuid).
const char* FieldTag(char f) {
  return f == 'n' ? "invoice/number" : "invoice/total";
}
Word U(const char* g, char f) {
  return {FieldTag(f), Keep(std::string(g) + "-" + f),
          Keep(std::string(R"("group_uuid": ")") + g + "\"")};
}
Word E(const char* row, char f) {
  return {FieldTag(f), Keep(std::string(row) + "-" + f), R"("group_uuid": "")"};
}
Word A(const char* row, char f) {
  return {f == 'n' ? "+invoice/number" : "+invoice/total",
          Keep(std::string(row) + "-" + f), ""};
}
Word R(char f) { return {FieldTag(f), Keep(std::string("R-") + f), ""}; }

// Rows without a group uuid count among themselves and join an object by
// position only where it lacks all of their fields: a third invoice is
// never merged into the second, two such rows never into one object.
TEST(ExtractionGroupingTest, RowsWithoutAGroupUuidNeverJoinAFullObject) {
  const std::vector<Arrangement> arrangements = {
      {"two invoices, then a row without",
       {U("I1", 'n'), U("I1", 't'), U("I2", 'n'), U("I2", 't'), E("E1", 'n'),
        E("E1", 't')},
       3},
      {"rows without between invoices",
       {U("I1", 'n'), U("I1", 't'), E("E1", 'n'), E("E1", 't'), U("I2", 'n'),
        U("I2", 't'), E("E2", 'n'), E("E2", 't')},
       4},
      {"a random group uuid between two rows without",
       {E("E1", 'n'), R('n'), E("E2", 'n')},
       3},
      {"rows added without any uuid",
       {U("I1", 'n'), U("I1", 't'), U("I2", 'n'), U("I2", 't'), A("A1", 'n'),
        A("A1", 't')},
       3},
      {"three invoices, then two rows without",
       {U("I1", 'n'), U("I1", 't'), U("I2", 'n'), U("I2", 't'), U("I3", 'n'),
        U("I3", 't'), E("E1", 'n'), E("E1", 't'), E("E2", 'n'), E("E2", 't')},
       5},
      {"an uneven invoice first",
       {U("I1", 'n'), U("I2", 'n'), U("I2", 't'), E("E1", 'n'), E("E1", 't')},
       3},
      {"a row without around an invoice",
       {E("E1", 'n'), U("I1", 'n'), U("I1", 't'), E("E1", 't')},
       2},
      {"rows with and without uuids of their own, in turn",
       {A("A1", 'n'), E("E2", 'n'), A("A1", 't'), E("E2", 't')},
       2},
      {"the same the other way round, an invoice between",
       {E("E1", 'n'), A("A2", 'n'), U("I1", 'n'), E("E1", 't'), A("A2", 't')},
       3},
  };
  ExpectArrangementsKeptApart(kInvoice, arrangements);

  // Another taxonomy with fields of the same names changes nothing.
  const std::vector<Word> two = {
      U("I1", 'n'),
      U("I1", 't'),
      {"receipt/number", "I9-n", R"("group_uuid": "I9")"},
      U("I2", 'n'),
      U("I2", 't'),
      E("E1", 'n'),
      E("E1", 't')};
  ExpectRowsKeptApart(
      two,
      RunWords(std::string(R"([{"Ref": "t", "Name": "T", "Taxons": )") +
                   kInvoice + R"(}, {"Ref": "r", "Name": "R", "Taxons": )" +
                   R"([{"Name": "receipt", "Group": true, "Enabled": true,)" +
                   R"( "Children": [{"Name": "number", "Enabled": true}]}]}])",
               two, 4));

  // The reproducer as stored; a field joins an object that lacks it, as
  // before.
  RunCases({
      {"the third invoice has an object of its own",
       kInvoice,
       {U("I1", 'n'), U("I1", 't'), U("I2", 'n'), U("I2", 't'), E("E1", 'n'),
        E("E1", 't')},
       3,
       "I1 invoice: invoice/number=I1-n STRING; invoice/total=I1-t STRING;\n"
       "I2 invoice: invoice/number=I2-n STRING; invoice/total=I2-t STRING;\n"
       "9b2da4a4-8cd1-3c80-8d18-98a69fd87a6e invoice:"
       " invoice/number=E1-n STRING; invoice/total=E1-t STRING;\n"},
      {"a field without a group uuid joins the object that lacks it",
       kInvoice,
       {U("I1", 'n'), E("E1", 't')},
       1,
       "I1 invoice: invoice/number=I1-n STRING; invoice/total=E1-t STRING;\n"},
      {"a row given a cell index before row 0",
       kInvoice,
       {{"invoice/number", "one", R"("group_uuid": "", "cell_index": 1)"},
        {"invoice/number", "zero", R"("group_uuid": "", "cell_index": 0)"}},
       2,
       "8d038a8d-5f48-3621-8d01-b4da13303f2d invoice:"
       " invoice/number=one STRING;\n"
       "9b2da4a4-8cd1-3c80-8d18-98a69fd87a6e invoice:"
       " invoice/number=zero STRING;\n"},
  });
}

// The notation's taxonomy in full: invoice (a group) with number, total,
// addr (not a group) holding city, and the group lines with desc and
// amount.
constexpr char kInvoiceWithLines[] =
    R"([{"Name": "invoice", "Group": true, "Enabled": true, "Children": [
          {"Name": "number", "Enabled": true},
          {"Name": "total", "Enabled": true},
          {"Name": "addr", "Enabled": true, "Children": [
            {"Name": "city", "Enabled": true}]},
          {"Name": "lines", "Group": true, "Enabled": true, "Children": [
            {"Name": "desc", "Enabled": true},
            {"Name": "amount", "Enabled": true}]}]}])";

// A word of that taxonomy: field n, t, c (city), d, a or q (a line's qty,
// in kLinesWithQty only); `group` a group uuid, "" for none; `parent` a
// parent group uuid or none. The text is "<row>-<field>" as above.
Word Tagged(const char* row, const char* group, char f,
            const char* parent = "") {
  const char* tag = f == 'n'   ? "invoice/number"
                    : f == 't' ? "invoice/total"
                    : f == 'c' ? "invoice/addr/city"
                    : f == 'd' ? "invoice/lines/desc"
                    : f == 'q' ? "invoice/lines/qty"
                               : "invoice/lines/amount";
  std::string options = std::string(R"("group_uuid": ")") + group + "\"";
  if (parent[0] != '\0') {
    options += std::string(R"(, "parent_group_uuid": ")") + parent + "\"";
  }
  return {tag, Keep(std::string(row) + "-" + f), Keep(options)};
}
Word G(const char* g, char f, const char* parent = "") {
  return Tagged(g, g, f, parent);
}
Word Row(const char* row, char f, const char* parent = "") {
  return Tagged(row, "", f, parent);
}

// A row without a group uuid is one row: its direct fields and those below
// a taxon that is not a group join an object, or stay apart, together.
TEST(ExtractionGroupingTest, ARowIsDecidedWhole) {
  const std::vector<Arrangement> arrangements = {
      {"an invoice, then a row with a field at each depth",
       {G("I1", 'n'), Row("E1", 'n'), Row("E1", 'c')},
       2},
      {"the nested field first",
       {G("I1", 'n'), Row("E1", 'c'), Row("E1", 'n')},
       2},
      {"an invoice with both, then such a row",
       {G("I1", 'n'), G("I1", 'c'), Row("E1", 'n'), Row("E1", 'c')},
       2},
      {"two invoices, then two such rows",
       {G("I1", 'n'), G("I2", 'n'), Row("E1", 'n'), Row("E1", 'c'),
        Row("E2", 'n'), Row("E2", 'c')},
       4},
      {"a row that joins an invoice lacking its fields",
       {G("I1", 'n'), Row("E1", 't'), Row("E1", 'c')},
       1},
  };
  ExpectArrangementsKeptApart(kInvoiceWithLines, arrangements);
  RunCases({
      {"the reproducer as stored",
       kInvoiceWithLines,
       {G("I1", 'n'), Row("E1", 'n'), Row("E1", 'c')},
       2,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "9b2da4a4-8cd1-3c80-8d18-98a69fd87a6e invoice:"
       " invoice/number=E1-n STRING; invoice/addr/city=E1-c STRING;\n"},
  });
}

// A row without a group uuid joins an object by position only where that
// object hangs under the parent the row names; otherwise it makes its own
// object there.
TEST(ExtractionGroupingTest, ARowJoinsOnlyUnderTheParentItNames) {
  RunCases({
      {"a line of I2 never joins a line of I1",
       kInvoiceWithLines,
       {G("I1", 'n'), G("L1", 'a', "I1"), G("I2", 'n'), Row("E1", 'd', "I2")},
       2,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/amount=L1-a STRING;\n"
       "I2 invoice: invoice/number=I2-n STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c0 invoice/lines in I2:"
       " invoice/lines/desc=E1-d STRING;\n"},
      {"a line of I1 still joins the line of I1 that lacks its field",
       kInvoiceWithLines,
       {G("I1", 'n'), G("L1", 'a', "I1"), G("I2", 'n'), Row("E1", 'd', "I1")},
       2,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/amount=L1-a STRING;"
       " invoice/lines/desc=E1-d STRING;\n"
       "I2 invoice: invoice/number=I2-n STRING;\n"},
      {"one row's fields under two parents are two lines",
       kInvoiceWithLines,
       {G("I1", 'n'), G("I2", 'n'), Row("E1", 'd', "I1"), Row("E2", 'a', "I2")},
       2,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c0 invoice/lines in I1:"
       " invoice/lines/desc=E1-d STRING;\n"
       "I2 invoice: invoice/number=I2-n STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c01 invoice/lines in I2:"
       " invoice/lines/amount=E2-a STRING;\n"},
      {"a line group takes the parent a later tag of it names",
       kInvoiceWithLines,
       {G("I1", 'n'), G("I2", 'n'), G("L1", 'd'), G("L1", 'a', "I2")},
       2,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "I2 invoice: invoice/number=I2-n STRING;\n"
       "L1 invoice/lines in I2: invoice/lines/desc=L1-d STRING;"
       " invoice/lines/amount=L1-a STRING;\n"},
  });
}

// A row without a group uuid is its row number under the parent its tags
// name: its tags that name no parent belong to it, whichever comes first,
// and two row numbers never share an object.
TEST(ExtractionGroupingTest, ARowNamingItsParentOnSomeTagsIsOneRow) {
  const std::vector<Arrangement> arrangements = {
      {"two descs naming I1, then an amount",
       {G("I1", 'n'), Row("E1", 'd', "I1"), Row("E2", 'd', "I1"),
        Row("E1", 'a')},
       1},
      {"a desc naming I1, then an amount",
       {G("I1", 'n'), Row("E1", 'd', "I1"), Row("E1", 'a')},
       1},
      {"the amount first",
       {G("I1", 'n'), Row("E1", 'a'), Row("E1", 'd', "I1")},
       1},
      {"desc and amount swapped",
       {G("I1", 'n'), Row("E1", 'a', "I1"), Row("E2", 'a', "I1"),
        Row("E1", 'd')},
       1},
      {"the invoice untagged",
       {Row("E1", 'd', "I1"), Row("E2", 'd', "I1"), Row("E1", 'a')},
       1},
      {"a parent that is not stored",
       {G("I1", 'n'), Row("E1", 'd', "I9"), Row("E2", 'd', "I9"),
        Row("E1", 'a')},
       1},
      {"row 1 of I1 never joins row 0 of I1 by position",
       {G("I2", 'n'), G("I1", 'n'), Row("E1", 'd', "I2"), Row("E2", 'a', "I1"),
        Row("E3", 'd', "I1")},
       2},
  };
  ExpectArrangementsKeptApart(kInvoiceWithLines, arrangements);
  RunCases({
      {"the reproducer as stored",
       kInvoiceWithLines,
       {G("I1", 'n'), Row("E1", 'd', "I1"), Row("E2", 'd', "I1"),
        Row("E1", 'a')},
       1,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c0 invoice/lines in I1:"
       " invoice/lines/desc=E1-d STRING; invoice/lines/amount=E1-a STRING;\n"
       "38ce2458-ac4b-3e1f-92ab-317137f06db2 invoice/lines in I1:"
       " invoice/lines/desc=E2-d STRING;\n"},
  });
}

// invoice with number and the group lines with desc, amount and qty: a
// line of a group uuid that holds desc leaves a row two fields to bring.
constexpr char kLinesWithQty[] =
    R"([{"Name": "invoice", "Group": true, "Enabled": true, "Children": [
          {"Name": "number", "Enabled": true},
          {"Name": "lines", "Group": true, "Enabled": true, "Children": [
            {"Name": "desc", "Enabled": true},
            {"Name": "amount", "Enabled": true},
            {"Name": "qty", "Enabled": true}]}]}])";

// A row that names a parent no invoice holds joins no object by position:
// its object hangs where an orphan's would, under the first invoice.
TEST(ExtractionGroupingTest, ARowNamingAMissingParentJoinsNothing) {
  RunCases({
      {"the reproducer",
       kInvoiceWithLines,
       {G("I1", 'n'), G("L1", 'd'), Row("E1", 'a', "I9")},
       1,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/desc=L1-d STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c0 invoice/lines in I1:"
       " invoice/lines/amount=E1-a STRING;\n"},
      {"the same row naming no parent",
       kInvoiceWithLines,
       {G("I1", 'n'), G("L1", 'd'), Row("E1", 'a')},
       1,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/desc=L1-d STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c0 invoice/lines in I1:"
       " invoice/lines/amount=E1-a STRING;\n"},
      {"the missing parent named on the row's first tag only",
       kLinesWithQty,
       {G("I1", 'n'), G("L1", 'd'), Row("E1", 'a', "I9"), Row("E1", 'q')},
       1,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/desc=L1-d STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c0 invoice/lines in I1:"
       " invoice/lines/amount=E1-a STRING; invoice/lines/qty=E1-q STRING;\n"},
      {"the missing parent named on the row's last tag only",
       kLinesWithQty,
       {G("I1", 'n'), G("L1", 'd'), Row("E1", 'q'), Row("E1", 'a', "I9")},
       1,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/desc=L1-d STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c0 invoice/lines in I1:"
       " invoice/lines/qty=E1-q STRING; invoice/lines/amount=E1-a STRING;\n"},
      {"row 0 naming I9 beside line 0 of I1, and I2 stored",
       kInvoiceWithLines,
       {G("I1", 'n'), G("L1", 'd', "I1"), G("I2", 'n'), Row("E1", 'a', "I9")},
       2,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/desc=L1-d STRING;\n"
       "1ddca5a1-3147-3e78-ac5a-84026969e1c0 invoice/lines in I1:"
       " invoice/lines/amount=E1-a STRING;\n"
       "I2 invoice: invoice/number=I2-n STRING;\n"},
      {"row 1 naming I9 beside line 1 of I1",
       kInvoiceWithLines,
       {G("I1", 'n'), G("L1", 'd', "I1"), G("L2", 'd', "I1"),
        Row("E1", 'a', "I1"), Row("E2", 'a', "I9")},
       1,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/desc=L1-d STRING;"
       " invoice/lines/amount=E1-a STRING;\n"
       "L2 invoice/lines in I1: invoice/lines/desc=L2-d STRING;\n"
       "38ce2458-ac4b-3e1f-92ab-317137f06db2 invoice/lines in I1:"
       " invoice/lines/amount=E2-a STRING;\n"},
      {"the named parent stored: the row joins its line",
       kInvoiceWithLines,
       {G("I1", 'n'), G("L1", 'd', "I1"), Row("E1", 'a', "I1")},
       1,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/desc=L1-d STRING;"
       " invoice/lines/amount=E1-a STRING;\n"},
      {"the named parent stored, the line hanging there as an orphan",
       kInvoiceWithLines,
       {G("I1", 'n'), G("L1", 'd'), Row("E1", 'a', "I1")},
       1,
       "I1 invoice: invoice/number=I1-n STRING;\n"
       "L1 invoice/lines in I1: invoice/lines/desc=L1-d STRING;"
       " invoice/lines/amount=E1-a STRING;\n"},
  });

  // No invoice tagged at all: the lines hang under the invoice made for
  // them (a random uuid), the row in an object of its own.
  const std::vector<Word> words = {G("L1", 'd'), Row("E1", 'a', "I9")};
  const std::string stored = RunWords(OneTaxonomy(kInvoiceWithLines), words, 1);
  SCOPED_TRACE(stored);
  std::string invoice;
  int lines = 0;
  for (const StoredObject& o : Objects(stored)) {
    if (o.path == "invoice") {
      EXPECT_TRUE(o.values.empty());
      invoice = o.uuid;
      continue;
    }
    ++lines;
    EXPECT_EQ(o.values.size(), 1u) << o.line;
  }
  EXPECT_EQ(lines, 2);
  for (const StoredObject& o : Objects(stored)) {
    if (o.path != "invoice") {
      EXPECT_EQ(o.parent, invoice) << o.line;
    }
  }
}

// One group uuid may name groups of two taxonomies: a line hangs under the
// invoice its uuid names, never under the place of that uuid, whatever the
// order of the taxonomies.
TEST(ExtractionGroupingTest, AParentIsFoundAmongTheObjectsOfItsOwnGroup) {
  const std::string place =
      R"({"Ref": "p", "Name": "P", "Taxons": [)"
      R"( {"Name": "place", "Enabled": true, "Children": [)"
      R"( {"Name": "city", "Enabled": true},)"
      R"( {"Name": "zip", "Enabled": true}]}]})";
  const std::string invoice =
      std::string(R"({"Ref": "t", "Name": "T", "Taxons": )") +
      kInvoiceWithLines + "}";
  const std::vector<std::pair<const char*, Word>> lines = {
      {"a line added without a uuid", {"+invoice/lines/desc", "L-d", ""}},
      {"a line naming I1",
       {"invoice/lines/desc", "L-d",
        R"("group_uuid": "L1", "parent_group_uuid": "I1")"}},
      {"a line naming no parent",
       {"invoice/lines/desc", "L-d", R"("group_uuid": "L1")"}},
      {"a line of uuid I1",
       {"invoice/lines/desc", "L-d", R"("group_uuid": "I1")"}},
  };
  for (const auto& [name, line] : lines) {
    for (const bool place_first : {true, false}) {
      SCOPED_TRACE(std::string(name) + (place_first ? ", [P, T]" : ", [T, P]"));
      const std::vector<Word> words = {
          {"invoice/number", "n0", R"("group_uuid": "I1")"},
          {"invoice/number", "n1", R"("group_uuid": "I1")"},
          line,
          {"place/zip", "z", R"("group_uuid": "I1")"}};
      const std::string stored = RunWords(
          "[" + (place_first ? place + "," + invoice : invoice + "," + place) +
              "]",
          words, -1);
      SCOPED_TRACE(stored);
      const std::vector<StoredObject> objects = Objects(stored);
      const StoredObject* held = nullptr;
      for (const StoredObject& o : objects) {
        if (o.path == "invoice/lines") held = &o;
      }
      ASSERT_NE(held, nullptr);
      const StoredObject* parent = nullptr;
      for (const StoredObject& o : objects) {
        if (o.uuid == held->parent) parent = &o;
      }
      ASSERT_NE(parent, nullptr) << "the line is a root";
      EXPECT_EQ(parent->path, "invoice");
      ASSERT_FALSE(parent->values.empty());
      EXPECT_EQ(parent->values.front().second, "n0");
    }
  }
}

// One group uuid makes one object whatever the taxonomy's top level: the
// fields of a top-level taxon that is not a group belong to its objects.
TEST(ExtractionGroupingTest, OneGroupUuidBelowATopLevelTaxonThatIsNotAGroup) {
  const std::string addr =
      R"([{"Name": "addr", "Enabled": true, "Children": [
            {"Name": "city", "Enabled": true},
            {"Name": "zip", "Enabled": true}]}])";
  RunCases({
      {"a group uuid",
       addr,
       {{"addr/city", "Rome", R"("group_uuid": "A1")"},
        {"addr/zip", "00100", R"("group_uuid": "A1")"}},
       1,
       "A1 addr: addr/city=Rome STRING; addr/zip=00100 STRING;\n"},
      {"no group uuid",
       addr,
       {{"addr/city", "Rome", R"("group_uuid": "")"},
        {"addr/zip", "00100", R"("group_uuid": "")"}},
       1,
       "8dfa89cc-e0ad-33fb-b173-1b9046941c37 addr:"
       " addr/city=Rome STRING; addr/zip=00100 STRING;\n"},
      {"two group uuids, the second row without one",
       addr,
       {{"addr/city", "Rome", R"("group_uuid": "A1")"},
        {"addr/city", "Oslo", R"("group_uuid": "A2")"},
        {"addr/zip", "0150", R"("group_uuid": "A2")"},
        {"addr/zip", "00100", R"("group_uuid": "A1")"}},
       2,
       "A1 addr: addr/city=Rome STRING; addr/zip=00100 STRING;\n"
       "A2 addr: addr/city=Oslo STRING; addr/zip=0150 STRING;\n"},
  });
}

// Documents whose tags all carry a group uuid, or none does: an object for
// each group uuid and for each row, which takes the uuid of its group taxon
// and row number whichever of its fields comes first.
TEST(ExtractionGroupingTest, AllOrNoGroupUuidsAsBefore) {
  RunCases({
      {"every tag with a group uuid, uneven invoices",
       kInvoice,
       {U("I1", 'n'), U("I1", 't'), U("I2", 'n'), U("I3", 't'), U("I2", 't')},
       3,
       "I1 invoice: invoice/number=I1-n STRING; invoice/total=I1-t STRING;\n"
       "I2 invoice: invoice/number=I2-n STRING; invoice/total=I2-t STRING;\n"
       "I3 invoice: invoice/total=I3-t STRING;\n"},
      {"no group uuids, rows of uneven length",
       kInvoice,
       {E("E1", 'n'), E("E1", 't'), E("E2", 'n'), E("E3", 'n'), E("E2", 't')},
       3,
       "9b2da4a4-8cd1-3c80-8d18-98a69fd87a6e invoice:"
       " invoice/number=E1-n STRING; invoice/total=E1-t STRING;\n"
       "8d038a8d-5f48-3621-8d01-b4da13303f2d invoice:"
       " invoice/number=E2-n STRING; invoice/total=E2-t STRING;\n"
       "33f6de6f-43d2-381c-890b-d0feffe1b4d9 invoice:"
       " invoice/number=E3-n STRING;\n"},
      // Rows 2, 0, 3 and 1: no row joins another's object by position.
      {"no group uuids, cell indexes out of order",
       kInvoice,
       {{"invoice/number", "a", R"("group_uuid": "", "cell_index": 2)"},
        {"invoice/total", "b", R"("group_uuid": "")"},
        {"invoice/number", "c", R"("group_uuid": "")"},
        {"invoice/total", "d", R"("group_uuid": "")"}},
       4,
       "33f6de6f-43d2-381c-890b-d0feffe1b4d9 invoice: invoice/number=a "
       "STRING;\n"
       "9b2da4a4-8cd1-3c80-8d18-98a69fd87a6e invoice: invoice/total=b STRING;\n"
       "9d782589-ca3f-370f-89b2-214a5a107db0 invoice: invoice/number=c "
       "STRING;\n"
       "8d038a8d-5f48-3621-8d01-b4da13303f2d invoice: invoice/total=d "
       "STRING;\n"},
      {"no group uuids, fields below a taxon that is not a group",
       R"([{"Name": "inv", "Group": true, "Enabled": true, "Children": [
             {"Name": "x", "Enabled": true},
             {"Name": "addr", "Enabled": true, "Children": [
               {"Name": "city", "Enabled": true}]}]}])",
       {{"inv/x", "1", R"("group_uuid": "")"},
        {"inv/addr/city", "Rome", R"("group_uuid": "")"},
        {"inv/addr/city", "Oslo", R"("group_uuid": "")"},
        {"inv/x", "2", R"("group_uuid": "")"}},
       2,
       "7b0a4007-6cc7-327a-ab48-00c5b0e3784d inv:"
       " inv/x=1 STRING; inv/addr/city=Rome STRING;\n"
       "6762b033-2ad6-3ebc-8e0f-cde16147abf5 inv:"
       " inv/addr/city=Oslo STRING; inv/x=2 STRING;\n"},
  });
}

// A tag without a uuid of its own is an occurrence of its own; one stored
// tag over several nodes is one value of them all.
TEST(ExtractionGroupingTest, TagsWithoutAUuidOfTheirOwn) {
  RunCases({
      {"two tags added without uuids",
       kInvoice,
       {{"+invoice/number", "n0", R"("value": "A")"},
        {"+invoice/number", "n1", R"("value": "B")"}},
       2,
       "9b2da4a4-8cd1-3c80-8d18-98a69fd87a6e invoice:"
       " invoice/number=A STRING;\n"
       "8d038a8d-5f48-3621-8d01-b4da13303f2d invoice:"
       " invoice/number=B STRING;\n"},
      {"the same with group uuids",
       kInvoice,
       {{"+invoice/number", "n0", R"("value": "A", "group_uuid": "I1")"},
        {"+invoice/number", "n1", R"("value": "B", "group_uuid": "I2")"}},
       2,
       "I1 invoice: invoice/number=A STRING;\n"
       "I2 invoice: invoice/number=B STRING;\n"},
  });

  const uint64_t doc = CreateDocument(nullptr);
  const uint64_t root = GetDocumentContentNode(doc);
  std::string handles = "[";
  std::vector<uint64_t> nodes;
  for (const char* text : {"a", "b", "c"}) {
    nodes.push_back(AddChildContent(root, "word", text, -1));
    handles += (nodes.size() > 1 ? "," : "") + std::to_string(nodes.back());
  }
  ASSERT_EQ(AddTagInstance(doc, "invoice/number", (handles + "]").c_str()), 1)
      << host::Last().message;
  const uint64_t engine =
      CreateExtractionEngine(doc, OneTaxonomy(kInvoice).c_str());
  EXPECT_EQ(ProcessAndSaveExtraction(engine), 1) << host::Last().message;
  EXPECT_EQ(extraction_cases::Stored(doc),
            "9b2da4a4-8cd1-3c80-8d18-98a69fd87a6e invoice:"
            " invoice/number=a b c STRING;\n");
  FreeExtractionEngine(engine);
  host::FreeAll(nodes);
  FreeHandle(root);
  EXPECT_EQ(CloseDocument(doc), 0);
}

// inv, a group, with the field x and the field addr (not a group) holding
// city and the group lines; `between` is put around lines (more taxons
// that are not groups).
std::string LinesBelowAField(const std::string& open = "",
                             const std::string& close = "") {
  return R"([{"Name": "inv", "Group": true, "Enabled": true, "Children": [)"
         R"( {"Name": "x", "Enabled": true},)"
         R"( {"Name": "addr", "Enabled": true, "Children": [)"
         R"( {"Name": "city", "Enabled": true}, )" +
         open +
         R"({"Name": "lines", "Group": true, "Enabled": true, "Children": [)"
         R"( {"Name": "desc", "Enabled": true}]})" +
         close + "]}]}]";
}

// A group below a taxon that is not a group hangs under the objects of
// the nearest group above it: by the parent group uuid its tags give, and
// without one under the first such object, as any orphan does.
TEST(ExtractionGroupingTest, GroupBelowATaxonThatIsNotAGroup) {
  const std::string deeper = R"({"Name": "b", "Enabled": true, "Children": [)";
  RunCases({
      {"by the parent group uuid",
       LinesBelowAField(),
       {{"inv/x", "1", R"("group_uuid": "I1")"},
        {"inv/addr/lines/desc", "bolt",
         R"("group_uuid": "L1", "parent_group_uuid": "I1")"},
        {"inv/x", "2", R"("group_uuid": "I2")"},
        {"inv/addr/lines/desc", "nut",
         R"("group_uuid": "L2", "parent_group_uuid": "I2")"}},
       2,
       "I1 inv: inv/x=1 STRING;\n"
       "L1 inv/addr/lines in I1: inv/addr/lines/desc=bolt STRING;\n"
       "I2 inv: inv/x=2 STRING;\n"
       "L2 inv/addr/lines in I2: inv/addr/lines/desc=nut STRING;\n"},
      {"without parent group uuids",
       LinesBelowAField(),
       {{"inv/x", "1", R"("group_uuid": "I1")"},
        {"inv/addr/lines/desc", "bolt", R"("group_uuid": "L1")"},
        {"inv/x", "2", R"("group_uuid": "I2")"},
        {"inv/addr/lines/desc", "nut", R"("group_uuid": "L2")"}},
       2,
       "I1 inv: inv/x=1 STRING;\n"
       "L1 inv/addr/lines in I1: inv/addr/lines/desc=bolt STRING;\n"
       "L2 inv/addr/lines in I1: inv/addr/lines/desc=nut STRING;\n"
       "I2 inv: inv/x=2 STRING;\n"},
      {"beside a group below the group, parent uuids given and not",
       R"([{"Name": "inv", "Group": true, "Enabled": true, "Children": [)"
       R"( {"Name": "x", "Enabled": true},)"
       R"( {"Name": "items", "Group": true, "Enabled": true, "Children": [)"
       R"( {"Name": "v", "Enabled": true}]},)"
       R"( {"Name": "addr", "Enabled": true, "Children": [)"
       R"( {"Name": "lines", "Group": true, "Enabled": true, "Children": [)"
       R"( {"Name": "desc", "Enabled": true}]}]}]}])",
       {{"inv/x", "1", R"("group_uuid": "I1")"},
        {"inv/addr/lines/desc", "bolt",
         R"("group_uuid": "L1", "parent_group_uuid": "I1")"},
        {"inv/items/v", "a",
         R"("group_uuid": "T1", "parent_group_uuid": "I1")"},
        {"inv/x", "2", R"("group_uuid": "I2")"},
        {"inv/items/v", "b",
         R"("group_uuid": "T2", "parent_group_uuid": "I2")"},
        {"inv/addr/lines/desc", "nut", R"("group_uuid": "L2")"},
        {"inv/addr/lines/desc", "washer",
         R"("group_uuid": "L3", "parent_group_uuid": "I2")"}},
       2,
       "I1 inv: inv/x=1 STRING;\n"
       "T1 inv/items in I1: inv/items/v=a STRING;\n"
       "L1 inv/addr/lines in I1: inv/addr/lines/desc=bolt STRING;\n"
       "L2 inv/addr/lines in I1: inv/addr/lines/desc=nut STRING;\n"
       "I2 inv: inv/x=2 STRING;\n"
       "T2 inv/items in I2: inv/items/v=b STRING;\n"
       "L3 inv/addr/lines in I2: inv/addr/lines/desc=washer STRING;\n"},
      {"two taxons that are not groups between",
       LinesBelowAField(deeper, "]}"),
       {{"inv/x", "1", R"("group_uuid": "I1")"},
        {"inv/addr/b/lines/desc", "bolt",
         R"("group_uuid": "L1", "parent_group_uuid": "I1")"},
        {"inv/x", "2", R"("group_uuid": "I2")"},
        {"inv/addr/b/lines/desc", "nut",
         R"("group_uuid": "L2", "parent_group_uuid": "I2")"}},
       2,
       "I1 inv: inv/x=1 STRING;\n"
       "L1 inv/addr/b/lines in I1: inv/addr/b/lines/desc=bolt STRING;\n"
       "I2 inv: inv/x=2 STRING;\n"
       "L2 inv/addr/b/lines in I2: inv/addr/b/lines/desc=nut STRING;\n"},
  });
}

// inv with x, name (labelled "Nm"), copy = getAttribute('Town'), addr (not
// a group) with city (labelled "Town") and its own copy, and `more` among
// inv's fields.
std::string Labelled(const std::string& more = "") {
  return R"([{"Name": "inv", "Group": true, "Enabled": true, "Children": [)"
         R"( {"Name": "x", "Enabled": true},)"
         R"( {"Name": "name", "Label": "Nm", "Enabled": true},)"
         R"( {"Name": "copy", "Enabled": true, "ValuePath": "EXPRESSION",)"
         R"j( "Expression": "getAttribute('Town')"},)j" +
         more +
         R"( {"Name": "addr", "Enabled": true, "Children": [)"
         R"( {"Name": "city", "Label": "Town", "Enabled": true},)"
         R"( {"Name": "copy", "Enabled": true, "ValuePath": "EXPRESSION",)"
         R"j( "Expression": "getAttribute('Town')"}]}]}])j";
}

// getAttribute finds a labelled field among every field the object holds:
// its direct fields first, then those below a taxon that is not a group.
TEST(ExtractionGroupingTest, GetAttributeSeesFieldsBelowATaxonThatIsNotAGroup) {
  const std::vector<Word> tagged = {
      {"inv/x", "1", R"("group_uuid": "G")"},
      {"inv/name", "Bob", R"("group_uuid": "G")"},
      {"inv/addr/city", "Paris", R"("group_uuid": "G")"}};
  std::vector<Word> with_town = tagged;
  with_town.push_back({"inv/town", "Rome", R"("group_uuid": "G")"});
  RunCases({
      {"a nested field", Labelled(), tagged, 1,
       "G inv: inv/x=1 STRING; inv/name=Bob STRING; inv/addr/city=Paris STRING;"
       " inv/copy=Paris ; inv/addr/copy=Paris ;\n"},
      {"a direct field of the label first",
       Labelled(R"( {"Name": "town", "Label": "Town", "Enabled": true},)"),
       with_town, 1,
       "G inv: inv/x=1 STRING; inv/name=Bob STRING; inv/addr/city=Paris STRING;"
       " inv/town=Rome STRING; inv/copy=Rome ; inv/addr/copy=Rome ;\n"},
  });
}

}  // namespace
