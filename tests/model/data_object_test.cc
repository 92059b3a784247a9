// The operations on data object and data attribute records themselves:
// typed values from SetValue, the change callback, and attribute lookups.
#include "model/data_object.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/status_matchers.h"

namespace morvix::model {
namespace {

// Checks records in memory, without storage: how SetValue turns text into a typed value, when the
// change callback runs, what new records start with, and how an object finds its attributes.
// SetValue keeps the raw text and fills the field chosen by TypeAtCreation, as the rows of this
// struct spell out. Lookups by name use an attribute's tag, while lookups by label go through the
// taxon, which must be set first.
struct SetValueCase {
  const char* type;  // null: no type at creation
  std::optional<std::string> value;
  std::optional<double> decimal;
  std::optional<bool> boolean;
  std::optional<std::string> text;
};

TEST(DataAttributeTest, SetValueFillsTheTypedValueOfItsType) {
  // Numbers must read in full and in range: a leading space or 1e999 gives no number, while 1e-400
  // shrinks to 0. Hex needs an exponent, so 0x1.8p1 is 1.5 * 2 = 3 and 0x10 is refused. A boolean
  // has no unreadable text: whatever is not a true form, even "", becomes false.
  const SetValueCase cases[] = {
      {"NUMBER", "12.5", 12.5, {}, {}},
      {"CURRENCY", "-1e3", -1000, {}, {}},
      {"PERCENTAGE", "0x1.8p1", 3, {}, {}},
      {"NUMBER", "+Inf", HUGE_VAL, {}, {}},
      {"NUMBER", "1e-400", 0, {}, {}},
      {"NUMBER", "n/a", {}, {}, {}},
      {"NUMBER", " 1", {}, {}, {}},
      {"NUMBER", "1e999", {}, {}, {}},
      {"NUMBER", "0x10", {}, {}, {}},
      {"BOOLEAN", "TRUE", {}, true, {}},
      {"BOOLEAN", "True", {}, true, {}},
      {"BOOLEAN", "1", {}, true, {}},
      {"BOOLEAN", "yes", {}, false, {}},
      {"BOOLEAN", "01", {}, false, {}},
      {"BOOLEAN", "", {}, false, {}},
      {"STRING", "abc", {}, {}, "abc"},
      {"URL", "http://x", {}, {}, "http://x"},
      {"SELECTION", "Red", {}, {}, "Red"},
      {"DATE", "2024-01-01", {}, {}, {}},
      {nullptr, "12", {}, {}, {}},
      {"STRING", std::nullopt, {}, {}, {}},
  };
  for (const SetValueCase& c : cases) {
    // A fresh attribute for each case, because SetValue can leave an earlier typed value in place.
    DataAttribute a;
    if (c.type != nullptr) a.TypeAtCreation = c.type;
    a.SetValue(c.value);
    const std::string label =
        std::string(c.type ? c.type : "-") + " " + c.value.value_or("<none>");
    EXPECT_EQ(a.Value, c.value) << label;
    EXPECT_EQ(a.DecimalValue, c.decimal) << label;
    EXPECT_EQ(a.BooleanValue, c.boolean) << label;
    EXPECT_EQ(a.StringValue, c.text) << label;
    EXPECT_TRUE(a.IsDirty);
    EXPECT_FALSE(a.UpdatedOn.IsZero());
  }
}

// After a value that does not read, or no value, the raw and typed fields disagree: Value is "n/a"
// while DecimalValue is still 12.5.
TEST(DataAttributeTest, LaterValuesThatDoNotReadKeepTheTypedValue) {
  DataAttribute a;
  a.TypeAtCreation = "NUMBER";
  a.SetValue("12.5");
  a.SetValue("n/a");
  EXPECT_EQ(a.Value, "n/a");
  EXPECT_EQ(a.DecimalValue, 12.5);

  DataAttribute s;
  s.TypeAtCreation = "STRING";
  s.SetValue("kept");
  s.SetValue(std::nullopt);
  EXPECT_EQ(s.Value, std::nullopt);
  EXPECT_EQ(s.StringValue, "kept");
}

TEST(DataAttributeTest, CallbackSeesOldAndNewOutsideTheLock) {
  DataAttribute a;
  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>
      calls;
  a.OnValueChanged = [&](DataAttribute& self,
                         const std::optional<std::string>& old_value,
                         const std::optional<std::string>& new_value) {
    // Recorded before the size check, so the nested call sees two entries and the recursion stops
    // there.
    calls.emplace_back(old_value, new_value);
    // The lock is free again: the callback may change the attribute.
    if (calls.size() == 1) self.SetStringValue("from callback");
  };
  // Without a type, SetValue leaves StringValue empty; the nested change therefore reports no old
  // value.
  a.SetValue("v1");
  EXPECT_EQ(a.StringValue, "from callback");
  a.SetStringValue("s2");
  // SetStringValue changes the typed text alone and leaves the raw value.
  EXPECT_EQ(a.Value, "v1");
  using Call =
      std::pair<std::optional<std::string>, std::optional<std::string>>;
  EXPECT_EQ(calls, (std::vector<Call>{{std::nullopt, "v1"},
                                      {std::nullopt, "from callback"},
                                      {"from callback", "s2"}}));
}

TEST(DataAttributeTest, NewRecordsHaveFreshIdentityAndEqualTimes) {
  ManualClock clock;
  DataObject object = NewDataObject(clock);
  ASSERT_TRUE(object.CreatedOn.has_value());
  EXPECT_EQ(object.CreatedOn, object.UpdatedOn);
  ASSERT_OK_AND_ASSIGN(DataAttribute a, NewDataAttribute());
  ASSERT_OK_AND_ASSIGN(DataAttribute b, NewDataAttribute());
  // The text form of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(a.Uuid.size(), 36u);
  EXPECT_NE(a.Uuid, b.Uuid);
  // The features start as an empty map that is present, not as a missing one.
  ASSERT_TRUE(a.DataFeatures.has_value());
  EXPECT_TRUE(a.DataFeatures->empty());
}

TEST(DataObjectTest, AttributeLookups) {
  auto taxon = std::make_shared<Taxon>();
  taxon->Path = "invoice";
  Taxon child;
  child.Name = "total_amount";
  child.Label = "Total";
  taxon->Children.push_back(child);
  auto enriched = NewEnrichedTaxon(taxon, nullptr);

  DataObject object;
  object.ID = 9;
  // Added first and without a tag, so the lookups have to pass over it.
  auto untagged = std::make_shared<DataAttribute>();
  auto first = std::make_shared<DataAttribute>();
  first->Tag = "total_amount";
  first->Value = "1";
  auto second = std::make_shared<DataAttribute>();
  second->Tag = "total_amount";
  auto labelled = std::make_shared<DataAttribute>();
  labelled->Tag = "Total";
  for (const auto& a : {untagged, first, second, labelled}) {
    object.AddAttribute(a);
  }
  EXPECT_EQ(first->DataObjectID, 9u);
  // Two attributes have this tag; the one added first wins.
  EXPECT_EQ(object.GetAttributeByName("total_amount"), first);
  EXPECT_EQ(object.GetAttributeByName("none"), nullptr);
  // Without a taxon no label is known, even where a tag equals it.
  EXPECT_EQ(object.GetAttribute("Total"), nullptr);
  EXPECT_EQ(object.GetPath(), "");

  object.SetEnrichedTaxon(enriched);
  EXPECT_EQ(object.Taxon, taxon);
  // The label "Total" leads to the child taxon named total_amount, and that name is matched
  // against the tags. The attribute tagged "Total" is not the answer.
  EXPECT_EQ(object.GetAttribute("Total"), first);
  // A taxon's name is not a label, so it finds nothing here.
  EXPECT_EQ(object.GetAttribute("total_amount"), nullptr);
  EXPECT_EQ(object.GetPath(), "invoice");
  // The object's own path takes precedence over the taxon's.
  object.Path = "own";
  EXPECT_EQ(object.GetPath(), "own");
}

}  // namespace
}  // namespace morvix::model
