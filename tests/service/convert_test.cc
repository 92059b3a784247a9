// Typed value conversion: each taxon type with valid, edge and invalid
// values, amount extraction with and without number formats, and taxon
// resolution.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "common/dates/tolerant_parser.h"
#include "formula/value.h"
#include "service/convert/amount.h"
#include "service/convert/coalesce.h"
#include "testing/date_cases.h"

namespace morvix::service::convert {
namespace {

using model::JsonMap;
using model::JsonValue;

// One conversion: type_features go on the taxon and data_features on the attribute. Both default
// to empty, so a row names them only when they matter. An empty type stands for a taxon without
// one.
struct ConvertCase {
  const char* type;
  // Absent and empty are different inputs: a NUMBER without a value is left alone, while an empty
  // one records an exception.
  std::optional<std::string> value;
  const char* want;
  JsonMap type_features = {};
  JsonMap data_features = {};
};

// What the conversion left on the attribute: the typed field written,
// the exception recorded, or "none".
std::string Outcome(const model::DataAttribute& a) {
  // The parts are joined without a separator, and every typed field that is set adds its own. A
  // conversion that wrote two fields, or a field and an exception, therefore cannot match a row
  // that expects one of them.
  std::string out;
  if (a.StringValue) out += "string:" + *a.StringValue;
  if (a.DecimalValue)
    out += "decimal:" + formula::FormatDouble(*a.DecimalValue);
  if (a.BooleanValue)
    out += std::string("bool:") + (*a.BooleanValue ? "true" : "false");
  if (a.DateValue) out += "date:" + FormatRfc3339(*a.DateValue);
  for (const model::DataException& e : a.DataExceptions) {
    out += "exception:" + e.Message + "|" + e.ExceptionDetails + "|" +
           e.ExceptionType + "|" + e.Severity;
  }
  return out.empty() ? "none" : out;
}

// Builds a fresh taxon tree for each call, because a conversion can write to the taxon: an empty
// type becomes "STRING". A shared tree would carry that change into later rows. The want field is
// not read here, so a caller may leave it empty.
std::string Convert(const ConvertCase& c) {
  auto root = std::make_shared<model::Taxon>();
  root->Name = "invoice";
  root->Group = true;
  model::Taxon field;
  field.Name = "field";
  field.TaxonType = c.type;
  field.TypeFeatures = c.type_features;
  // The options are set for every type but show in the SELECTION rows. Matching ignores case and
  // keeps the text as entered, so "RED" matches "Red" and is stored as "RED". Spaces are not
  // trimmed, so " red" is refused.
  for (const char* label : {"Red", "Blue"}) {
    field.SelectionOptions.push_back({.Label = label});
  }
  // This stores a copy, so the field has to be complete before this point.
  root->Children.push_back(field);
  model::DataObject object;
  object.Taxon = root;
  // No path is set, so the taxon is found by its name through the tag.
  model::DataAttribute a;
  a.Tag = "field";
  a.Value = c.value;
  a.DataFeatures = c.data_features;
  // With false as the last argument an invalid value does not fail the call. It is recorded on the
  // attribute, where Outcome picks it up.
  EXPECT_TRUE(CoalesceWithFailOnInvalid(a, &object, false));
  EXPECT_EQ(a.TypeAtCreation, std::string(*c.type ? c.type : "STRING"));
  return Outcome(a);
}

TEST(ConvertTest, EveryType) {
  // Truncation cuts toward zero without rounding: 2.79 becomes 2.7 and -2.79 becomes -2.7. When
  // decimalPlaces is missing or not a number, two places are kept, so 2.799 becomes 2.79. A
  // fraction such as 1.9 counts as 1, and -1 leaves the value as it is. The flag must be a JSON
  // boolean, since the string "true" has no effect.
  const JsonMap truncate1 = {{"truncateDecimal", true}, {"decimalPlaces", 1}};
  // The format name sits under the "data" key and is accepted with blanks around it and in lower
  // case.
  const JsonMap eu = {{"data", {{"number_format", " eu "}}}};
  // In the number rows two negative marks can cancel out, so (-5) is 5, and letters are dropped,
  // so 1e5 reads as 15. Booleans are found by substring: "yesterday" contains yes and "unknown"
  // contains no. The message quotes the lowercased text, hence [y] for "Y". A DATE keeps the day
  // as written and drops time and offset, so 23:30-05:00 stays on March 5 although it is March 6
  // in UTC. DATE_TIME keeps the offset and records a different exception type.
  const ConvertCase cases[] = {
      // NUMBER and PERCENTAGE
      {"NUMBER", "(1,234.50)", "decimal:-1234.5"},
      {"NUMBER", "1.234,50 CR", "decimal:-1234.5"},
      {"NUMBER", "-(5)", "decimal:-5"},
      {"NUMBER", "(-5)", "decimal:5"},
      {"NUMBER", "$ (5)", "decimal:-5"},
      {"NUMBER", "<7>", "decimal:-7"},
      {"NUMBER", "7-", "decimal:-7"},
      {"NUMBER", "\u2212 3", "decimal:-3"},
      {"NUMBER", "-", "decimal:0"},
      {"NUMBER", "N/A", "decimal:0"},
      {"NUMBER", "1e5", "decimal:15"},
      {"NUMBER", "   ",
       "exception:Invalid number format|The value [   ] is not a valid "
       "number|Data Type|ERROR"},
      {"NUMBER", "",
       "exception:Invalid number format|The value [] is not a valid "
       "number|Data Type|ERROR"},
      {"NUMBER", "1,234,56",
       "exception:Invalid number format|The value [1,234,56] is not a valid "
       "number|Data Type|ERROR"},
      {"NUMBER", std::nullopt, "none"},
      {"PERCENTAGE", "12.5%", "decimal:12.5"},
      {"NUMBER", "2.79", "decimal:2.7", truncate1},
      {"NUMBER", "-2.79", "decimal:-2.7", truncate1},
      {"NUMBER",
       "2.799",
       "decimal:2.79",
       {{"truncateDecimal", true}, {"decimalPlaces", "x"}}},
      {"NUMBER", "2.799", "decimal:2.79", {{"truncateDecimal", true}}},
      {"NUMBER",
       "2.799",
       "decimal:2.7",
       {{"truncateDecimal", true}, {"decimalPlaces", 1.9}}},
      {"NUMBER",
       "2.799",
       "decimal:2.799",
       {{"truncateDecimal", true}, {"decimalPlaces", -1}}},
      {"NUMBER",
       "2.799",
       "decimal:2.799",
       {{"truncateDecimal", true}, {"decimalPlaces", 5}}},
      {"NUMBER",
       "2.799",
       "decimal:2.799",
       {{"truncateDecimal", "true"}, {"decimalPlaces", 1}}},
      {"PERCENTAGE", "2.79", "decimal:2.7", truncate1},
      {"NUMBER", "1.234,5", "decimal:1234.5", {}, eu},
      // CURRENCY: never truncated
      {"CURRENCY", "$ 1,000.00", "decimal:1000"},
      {"CURRENCY", "2.79", "decimal:2.79", truncate1},
      {"CURRENCY", "abc.def.1",
       "exception:Invalid currency format|The value [abc.def.1] is not a "
       "valid currency|Data Type|ERROR"},
      // BOOLEAN
      {"BOOLEAN", "Yes", "bool:true"},
      {"BOOLEAN", "NO", "bool:false"},
      {"BOOLEAN", "not true", "bool:true"},
      {"BOOLEAN", "yesterday", "bool:true"},
      {"BOOLEAN", "unknown", "bool:false"},
      {"BOOLEAN", "",
       "exception:Invalid boolean|Unable to determine boolean value from "
       "[]|Data Type|ERROR"},
      {"BOOLEAN", "Y",
       "exception:Invalid boolean|Unable to determine boolean value from "
       "[y]|Data Type|ERROR"},
      {"BOOLEAN", std::nullopt, "none"},
      // SELECTION
      {"SELECTION", "RED", "string:RED"},
      {"SELECTION", " red",
       "exception:Invalid selection value|The value [ red] is not a valid "
       "option|Data Type|ERROR"},
      {"SELECTION", "  ", "none"},
      // DATE and DATE_TIME
      {"DATE", "2024-03-05T23:30:00-05:00", "date:2024-03-05T00:00:00Z"},
      {"DATE", "03-05-2024", "date:2024-03-05T00:00:00Z"},
      {"DATE", "March 5, 2024", "date:2024-03-05T00:00:00Z"},
      {"DATE_TIME", "2024-03-05 10:00", "date:2024-03-05T10:00:00Z"},
      {"DATE_TIME", "2024-03-05T10:00:00+02:00",
       "date:2024-03-05T10:00:00+02:00"},
      {"DATE_TIME", "not a date",
       "exception:Invalid date|Unable to determine date from [not a "
       "date]|data-type-validation-exception-type|ERROR"},
      {"DATE", "not a date",
       "exception:Invalid date|Unable to determine date from [not a "
       "date]|Data Type|ERROR"},
      {"DATE", "", "none"},
      // URL
      {"URL", "https://Example.com/a b?q=1#top",
       "string:https://Example.com/a%20b?q=1#top"},
      {"URL", "HTTP://user@host:8080", "string:http://user@host:8080"},
      {"URL", "example.com",
       "exception:Invalid URL format|The value [example.com] is not a valid "
       "URL|Data Type|ERROR"},
      {"URL", "http://host:port",
       "exception:Invalid URL format|The value [http://host:port] is not a "
       "valid URL|Data Type|ERROR"},
      {"URL", "http://bad%zz",
       "exception:Invalid URL format|The value [http://bad%zz] is not a "
       "valid URL|Data Type|ERROR"},
      {"URL", std::nullopt,
       "exception:Invalid URL format|The value [] is not a valid URL|Data "
       "Type|ERROR"},
      // PHONE_NUMBER
      {"PHONE_NUMBER", "650-253-0000", "string:(650) 253-0000"},
      {"PHONE_NUMBER", "+44 20 7031 3000", "string:020 7031 3000"},
      {"PHONE_NUMBER", "12",
       "exception:Invalid phone number format|The phone number [12] is not a "
       "valid phone number|Data Type|ERROR"},
      {"PHONE_NUMBER", "",
       "exception:Invalid phone number format|The phone number [] is not a "
       "valid phone number|Data Type|ERROR"},
      {"PHONE_NUMBER", "\xff\xfe",
       "exception:Invalid phone number format|The phone number [\xff\xfe] is "
       "not a valid phone number|Data Type|ERROR"},
      // EMAIL_ADDRESS
      {"EMAIL_ADDRESS", "ann@example.com", "string:ann@example.com"},
      {"EMAIL_ADDRESS", "ann@mail.example.co.uk",
       "string:ann@mail.example.co.uk"},
      {"EMAIL_ADDRESS", "ann+x@my-host.org", "string:ann+x@my-host.org"},
      {"EMAIL_ADDRESS", "ann.lee@example.com",
       "exception:Invalid email format|The value [ann.lee@example.com] is "
       "not a valid email address|Data Type|ERROR"},
      {"EMAIL_ADDRESS", "ann@localhost",
       "exception:Invalid email format|The value [ann@localhost] is not a "
       "valid email address|Data Type|ERROR"},
      {"EMAIL_ADDRESS", "ann@example..com",
       "exception:Invalid email format|The value [ann@example..com] is not a "
       "valid email address|Data Type|ERROR"},
      {"EMAIL_ADDRESS", std::nullopt,
       "exception:Invalid email format|The value [] is not a valid email "
       "address|Data Type|ERROR"},
      // STRING, no type, unknown type
      {"STRING", " as is ", "string: as is "},
      {"STRING", "", "none"},
      {"", "text", "string:text"},
      {"MONEY", "12", "none"},
  };
  for (const ConvertCase& c : cases) {
    // The message prints "<absent>" for a missing value, so it is not mistaken for the row with an
    // empty string.
    EXPECT_EQ(Convert(c), c.want)
        << c.type << " [" << c.value.value_or("<absent>") << "]";
  }
}

// The date rule reads "-" between date fields as "/", but never an offset's
// sign: a date-time with a negative offset converts.
TEST(ConvertTest, DateSeparatorsKeepOffsetSigns) {
  // The last hyphen of 2022-06-14-03:00 is the sign of the offset, while the two before it
  // separate date fields. For a DATE the offset is dropped without moving the day: 23:30 -0300
  // stays on the 14th, though it is already the 15th in UTC. Numeric dates that do not start with
  // the year are read month first, so 15-01-2024 is refused, and so is a second offset.
  const ConvertCase cases[] = {
      {"DATE_TIME", "2012-08-03 13:31:59 -0600",
       "date:2012-08-03T13:31:59-06:00"},
      {"DATE_TIME", "06-14-2022 9:30 pm -05:00",
       "date:2022-06-14T21:30:00-05:00"},
      {"DATE_TIME", "Jun-14-2022 3pm -0500", "date:2022-06-14T15:00:00-05:00"},
      {"DATE_TIME", "14-Jun-2022 09:30 GMT-4",
       "date:2022-06-14T09:30:00-04:00"},
      {"DATE_TIME", "14/Jun/2022:09:30:00 -0700",
       "date:2022-06-14T09:30:00-07:00"},
      {"DATE_TIME", "2022-06-14-03:00", "date:2022-06-14T00:00:00-03:00"},
      {"DATE", "2022-06-14-03:00", "date:2022-06-14T00:00:00Z"},
      {"DATE", "2022-06-14 23:30 -0300", "date:2022-06-14T00:00:00Z"},
      // The date's own separators are read as before.
      {"DATE", "05-Mar-2024", "date:2024-03-05T00:00:00Z"},
      {"DATE", "3-5-24", "date:2024-03-05T00:00:00Z"},
      {"DATE_TIME", "15-01-2024 10:00 -0500",
       "exception:Invalid date|Unable to determine date from [15-01-2024 "
       "10:00 -0500]|data-type-validation-exception-type|ERROR"},
      {"DATE_TIME", "2022-06-14 09:30:00 -0300 -0200",
       "exception:Invalid date|Unable to determine date from [2022-06-14 "
       "09:30:00 -0300 -0200]|data-type-validation-exception-type|ERROR"},
  };
  for (const ConvertCase& c : cases) {
    EXPECT_EQ(Convert(c), c.want) << c.type << " " << c.value.value_or("");
  }
}

// Over the public table of date texts: the conversion reads every text as
// the tolerant reader reads it unchanged, so the separator rewrite neither
// loses nor alters a reading.
TEST(ConvertTest, DateRuleReadsAsTheTolerantReader) {
  const std::string path = morvix::testkit::DateCasesPath();
  auto cases = morvix::testkit::ReadDateCases(path);
  // The table is read from a path outside the test, so a table that cannot be read skips the test
  // and does not fail it.
  if (!cases) GTEST_SKIP() << "no date case table at " << path;
  int compared = 0;
  for (const morvix::testkit::DateCase& c : *cases) {
    // ConvertCase has no place for a time zone, so cases that depend on one cannot be compared.
    if (!c.zone.empty()) continue;
    // The reader gets the raw text, and its answer is the expected value. Refusals are compared as
    // well: a text that the reader rejects has to end in the date exception.
    auto read = dates::ParseAny(c.input);
    std::string want =
        read ? "date:" + FormatRfc3339(read->ToTime())
             : "exception:Invalid date|Unable to determine date from [" +
                   c.input + "]|data-type-validation-exception-type|ERROR";
    EXPECT_EQ(Convert({"DATE_TIME", c.input, ""}), want) << c.id;
    ++compared;
  }
  // Without this check, a table that is empty or holds only zoned cases would pass with nothing
  // compared.
  EXPECT_GT(compared, 0) << "no case read from " << path;
}

TEST(ConvertTest, AmountExtraction) {
  // When both separators occur, the last one is the decimal mark. A lone comma is decimal before
  // one digit (12,5) and a group mark before three (1,234). Irregular groups give "1.234.56",
  // which is not a number, and this is why the NUMBER conversion of that text records an
  // exception. Negative marks cancel in pairs, so "-5 CR" and "-5-" are both 5. The result is
  // text, so "1000.00" keeps its zeros.
  const std::pair<const char*, const char*> guessed[] = {
      {"1,234.56", "1234.56"},
      {"1.234,56", "1234.56"},
      {"12,5", "12.5"},
      {"1,234", "1234"},
      {"1,234,567", "1234567"},
      {"$ 1,000.00", "1000.00"},
      {"N/A", "0"},
      {"abc", "0"},
      {"1,234,56", "1.234.56"},
      {"5 CR", "-5"},
      {"-5 CR", "5"},
      {"-5-", "5"},
      {"10-20", "-1020"},
      {"Credit 50", "-50"},
      {"\u2014", "0"},
      {"(\u20ac 12)", "-12"},
  };
  for (auto [text, want] : guessed) {
    EXPECT_EQ(ExtractAmount(text).value_or("<none>"), want) << text;
  }
  // Blank input yields no amount at all, unlike "N/A" or "abc", which yield "0".
  EXPECT_FALSE(ExtractAmount(" \t "));
  EXPECT_FALSE(ExtractAmountWithFormat("", NumberFormat::kUS));
  // A given format replaces the guess. The space format takes either a comma or a point as the
  // decimal mark, and in "1,234.5" it still reads the comma as a group mark. The Indian format
  // accepts groups of two digits, as in 12,34,567.5.
  const std::tuple<const char*, NumberFormat, const char*> formatted[] = {
      {"1.234,5", NumberFormat::kEU, "1234.5"},
      {"1'234.5", NumberFormat::kCH, "1234.5"},
      {"1 234,5", NumberFormat::kSpace, "1234.5"},
      {"1 234.5", NumberFormat::kSpace, "1234.5"},
      {"1,234.5", NumberFormat::kSpace, "1234.5"},
      {"1,234.5", NumberFormat::kUS, "1234.5"},
      {"12,34,567.5", NumberFormat::kIN, "1234567.5"},
      {"-1,234.5", NumberFormat::kUS, "-1234.5"},
  };
  for (auto [text, format, want] : formatted) {
    EXPECT_EQ(ExtractAmountWithFormat(text, format).value_or("<none>"), want)
        << text;
  }
}

TEST(ConvertTest, NumberFormatFromDataFeatures) {
  model::DataAttribute a;
  // An attribute without data features has no format, and that is not an error.
  EXPECT_FALSE(ResolveNumberFormat(a));
  // An unknown name, null, a number, or a plain string in place of the object all give no format,
  // so a malformed setting does not stop the conversion.
  const std::pair<JsonValue, std::optional<NumberFormat>> cases[] = {
      {{{"number_format", " ch "}}, NumberFormat::kCH},
      {{{"number_format", "space"}}, NumberFormat::kSpace},
      {{{"number_format", "xx"}}, std::nullopt},
      {{{"number_format", nullptr}}, std::nullopt},
      {{{"number_format", 5}}, std::nullopt},
      {"EU", std::nullopt},
  };
  for (const auto& [data, want] : cases) {
    // Replaces the whole feature map, so no row sees the setting of the one before.
    a.DataFeatures = JsonMap{{"data", data}};
    EXPECT_EQ(ResolveNumberFormat(a), want) << data.dump();
  }
}

TEST(ConvertTest, TaxonResolutionAndEmptyType) {
  auto root = std::make_shared<model::Taxon>();
  root->Name = "invoice";
  model::Taxon lines;
  lines.Name = "lines";
  model::Taxon amount;
  amount.Name = "amount";
  amount.TaxonType = "NUMBER";
  lines.Children.push_back(amount);
  model::Taxon note;
  note.Name = "note";
  // Children are stored by value, so lines had to receive amount before this copy. The pointers
  // compared below have to be taken from root, not from the local variables.
  root->Children = {lines, note};
  model::DataObject object;
  object.Taxon = root;

  model::DataAttribute a;
  a.Tag = "amount";
  // Comparing addresses shows that the result is the taxon inside the tree, found two levels down,
  // and not a copy. The root itself can be found as well, as the next check shows.
  EXPECT_EQ(ResolveTaxon(a, &object), &root->Children[0].Children[0]);
  a.Tag = "invoice";
  EXPECT_EQ(ResolveTaxon(a, &object), root.get());
  a.Tag = "missing";
  EXPECT_EQ(ResolveTaxon(a, &object), nullptr);
  a.Value = "x";
  // An attribute without a matching taxon is not an error: the call succeeds and leaves both the
  // type and the typed fields unset.
  ASSERT_TRUE(CoalesceWithFailOnInvalid(a, &object, false));
  EXPECT_FALSE(a.TypeAtCreation);
  EXPECT_EQ(Outcome(a), "none");
  a.Tag.reset();
  EXPECT_EQ(ResolveTaxon(a, &object), nullptr);
  EXPECT_EQ(ResolveTaxon(a, nullptr), nullptr);

  // A taxon without type reads "STRING" once an attribute was converted.
  a.Tag = "note";
  ASSERT_TRUE(CoalesceWithFailOnInvalid(a, &object, false));
  EXPECT_EQ(root->Children[1].TaxonType, "STRING");
  EXPECT_EQ(a.TypeAtCreation, "STRING");
  EXPECT_EQ(a.StringValue, "x");

  // Failing on invalid values also records the exception.
  a.Tag = "amount";
  a.Value = "1,2,3,4";
  // Clears the "x" left by the conversion above, since the same attribute is used again.
  a.StringValue.reset();
  // A marker value that the failed conversion must leave in place.
  a.DecimalValue = 9;
  // With true as the last argument the call returns the error, whose text joins the message and
  // the details with a colon.
  Status st = CoalesceWithFailOnInvalid(a, &object, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(),
            "Invalid number format: The value [1,2,3,4] is not a valid number");
  // Exactly one, because the earlier conversions of this attribute recorded none.
  EXPECT_EQ(a.DataExceptions.size(), 1u);
  EXPECT_EQ(a.DecimalValue, 9);  // an earlier typed value stays
}

// A name that several taxons share resolves by the attribute's path: in
// inv{lines{amount NUMBER}, amount STRING} the attribute at "inv/amount" is
// the STRING one, although the search by name meets the nested NUMBER one
// first. Only a path that no taxon has falls back to the name.
TEST(ConvertTest, TaxonResolutionByPathBeforeName) {
  auto inv = std::make_shared<model::Taxon>();
  inv->Name = "inv";
  inv->Path = "inv";
  inv->Group = true;
  model::Taxon lines;
  lines.Name = "lines";
  lines.Path = "inv/lines";
  lines.Group = true;
  model::Taxon nested;
  nested.Name = "amount";
  nested.Path = "inv/lines/amount";
  nested.TaxonType = "NUMBER";
  lines.Children.push_back(nested);
  model::Taxon own;
  own.Name = "amount";
  own.Path = "inv/amount";
  own.TaxonType = "STRING";
  model::Taxon same;  // a field named as its group
  same.Name = "inv";
  same.Path = "inv/inv";
  same.TaxonType = "NUMBER";
  // The order matters for the search by name: lines comes before own, so the nested amount is met
  // first. This assignment copies the three taxons, so the pointers below are taken after it.
  inv->Children = {lines, own, same};
  model::DataObject object;
  object.Taxon = inv;
  const model::Taxon* by_nested = &inv->Children[0].Children[0];
  const model::Taxon* by_own = &inv->Children[1];
  const model::Taxon* by_same = &inv->Children[2];

  struct ResolveCase {
    const char* tag;
    std::optional<std::string> path;
    const model::Taxon* want;
  };
  // An empty path counts as no path. The field named like its group can be reached only by its
  // path, because the name "inv" alone finds the root first.
  const ResolveCase cases[] = {
      {"amount", "inv/amount", by_own},
      {"amount", "inv/lines/amount", by_nested},
      {"amount", "elsewhere/amount", by_nested},  // no such path: by name
      {"amount", std::nullopt, by_nested},
      {"amount", "", by_nested},
      {"inv", "inv/inv", by_same},
      {"inv", "inv", inv.get()},
      {"inv", std::nullopt, inv.get()},
      {"missing", "inv/missing", nullptr},
  };
  for (const ResolveCase& c : cases) {
    // Names the tag and path of the row in a failure, which would otherwise show only two
    // pointers.
    SCOPED_TRACE(std::string(c.tag) + " at " + c.path.value_or("<none>"));
    model::DataAttribute a;
    a.Tag = c.tag;
    a.Path = c.path;
    EXPECT_EQ(ResolveTaxon(a, &object), c.want);
  }

  model::DataAttribute a;
  a.Tag = "amount";
  a.Path = "inv/amount";
  // As a NUMBER this text would not keep its letters, so getting "hello" back shows that the
  // conversion itself, and not just ResolveTaxon, goes by the path.
  a.Value = "hello";
  ASSERT_TRUE(CoalesceWithFailOnInvalid(a, &object, false));
  EXPECT_EQ(a.TypeAtCreation, "STRING");
  EXPECT_EQ(Outcome(a), "string:hello");
}

}  // namespace
}  // namespace morvix::service::convert
