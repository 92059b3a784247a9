/*
 * Checks formula evaluation against one small invoice taxonomy and a matching tree of data
 * objects. The fixture builds both before each test and passes the whole object list to the
 * service with every formula. Results and errors come back through one helper as text, so the
 * cases are plain tables of formula and expected string. The tests cover reference lookup, failed
 * lookup, and the handling of typed numbers.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "service/extraction/formula_service.h"
#include "testing/status_matchers.h"

namespace morvix::service::extraction {
namespace {

using testkit::HasErrorText;
using ::testing::HasSubstr;
using testkit::IsOkAndHolds;

model::Taxon FormulaTaxon(std::string name, std::string type,
                          std::string value_path = "", std::string formula = "",
                          std::string external_name = "") {
  model::Taxon t;
  t.Name = std::move(name);
  t.TaxonType = std::move(type);
  t.ValuePath = std::move(value_path);
  t.SemanticDefinition = std::move(formula);
  t.ExternalName = std::move(external_name);
  return t;
}

// Fills only the typed DecimalValue and leaves the text Value unset; the last test relies on the
// two being separate.
std::shared_ptr<model::DataAttribute> Number(std::string tag, double value,
                                             std::string uuid) {
  auto a = std::make_shared<model::DataAttribute>();
  a->Tag = std::move(tag);
  a->TypeAtCreation = "NUMBER";
  a->DecimalValue = value;
  a->Uuid = std::move(uuid);
  return a;
}

// invoice (external name Invoice): total, tax, net = {total} - {tax}
// (external name Net), and the group lines with amount.
class FormulaServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto taxonomy = std::make_shared<model::Taxonomy>();
    model::Taxon invoice = FormulaTaxon("invoice", "", "", "", "Invoice");
    invoice.Path = "invoice";
    invoice.Group = true;
    invoice.Children.push_back(FormulaTaxon("total", "NUMBER"));
    invoice.Children.push_back(FormulaTaxon("tax", "NUMBER"));
    invoice.Children.push_back(
        FormulaTaxon("net", "NUMBER", "FORMULA", "{total} - {tax}", "Net"));
    // The group gets its child before it is pushed, because push_back stores a copy and later
    // changes to the local would not reach the taxonomy.
    model::Taxon lines = FormulaTaxon("lines", "");
    lines.Group = true;
    lines.Children.push_back(FormulaTaxon("amount", "NUMBER"));
    invoice.Children.push_back(lines);
    // These two formulas refer to each other, so evaluating either one comes back to itself:
    // loop_a needs loop_b, which needs loop_a.
    invoice.Children.push_back(
        FormulaTaxon("loop_a", "NUMBER", "FORMULA", "{loop_b} + 1"));
    invoice.Children.push_back(
        FormulaTaxon("loop_b", "NUMBER", "FORMULA", "{loop_a} + 1"));
    taxonomy->Taxons.push_back(invoice);
    taxonomy_ = taxonomy;
    service_ = std::make_unique<TaxonomyFormulaService>(taxonomy);

    invoice_->Uuid = "inv";
    invoice_->ID = 1;
    invoice_->Path = "invoice";
    // No attribute is tagged net, so a value for it has to come from its formula: 100.5 - 20 =
    // 80.5.
    invoice_->Attributes = {Number("total", 100.5, "t1"),
                            Number("tax", 20, "t2")};
    for (int i = 0; i < 2; ++i) {
      auto line = std::make_shared<model::DataObject>();
      line->Uuid = "line" + std::to_string(i);
      line->Path = "invoice/lines";
      line->Parent = invoice_;
      // The second line stays without an amount, which lets a path through the group meet both a
      // filled and an empty object.
      if (i == 0) line->Attributes = {Number("amount", 7, "a0")};
      invoice_->Children.push_back(line);
    }
    all_ = {invoice_, invoice_->Children[0], invoice_->Children[1]};
  }

  // Gives the result in its printed form, or passes the service's error on. Without a taxon the
  // formula has no target type to convert its result to.
  Result<std::string> Eval(const std::string& text,
                           const model::DataObject* object,
                           const model::Taxon* taxon = nullptr) {
    auto v = service_->EvaluateFormula(text, taxon, object, &all_);
    if (!v) return Fail(v.error());
    return v->String();
  }

  std::shared_ptr<model::Taxonomy> taxonomy_;
  std::unique_ptr<TaxonomyFormulaService> service_;
  std::shared_ptr<model::DataObject> invoice_ =
      std::make_shared<model::DataObject>();
  DataObjectList all_;
};

TEST_F(FormulaServiceTest, ResolvesReferences) {
  struct FormulaCase {
    std::string formula;
    std::string want;
  };
  // {Net} * 2 runs the formula of net first: (100.5 - 20) * 2 = 161. {lines/amount} has one entry
  // per line object, 7 for the first and an empty list for the second. As a condition, the
  // non-zero total counts as true.
  const FormulaCase cases[] = {
      {"{total} + {tax}", "120.5"}, {"{TOTAL}", "100.5"},
      {"{Net} * 2", "161"},         {"{lines}", "[]"},
      {"{lines/amount}", "[7 []]"}, {"{total} && 1", "true"},
      {"!{total}", "false"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Eval(c.formula, invoice_.get()), IsOkAndHolds(c.want))
        << c.formula;
  }
  // Evaluated from a line object, ".." climbs through Parent to the invoice, where total is found.
  EXPECT_THAT(Eval("{../total}", invoice_->Children[0].get()),
              IsOkAndHolds("100.5"));
}

TEST_F(FormulaServiceTest, ReportsUnresolvedReferences) {
  struct FailCase {
    std::string formula;
    const model::DataObject* object;
    std::string want;
  };
  // Has no Path, so its error names the bare reference, while errors for the invoice are prefixed
  // with its external name.
  model::DataObject pathless;
  // Lower-case {net} is not found although {Net} resolves in the test above.
  const FailCase cases[] = {
      {"{net}", invoice_.get(), "Reference Invoice/net could not be found"},
      {"{nosuch}", invoice_.get(),
       "Reference Invoice/nosuch could not be found"},
      {"{nosuch}", &pathless, "Reference nosuch could not be found"},
      {"{../total}", invoice_.get(),
       "cannot navigate to parent: current data object has no parent"},
      {"nosuchfn(1)", invoice_.get(), "unknown function: nosuchfn"},
      {"{total", invoice_.get(), "failed to parse formula"},
      {"{loop_a}", invoice_.get(), "circular formula reference: loop_a"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(Eval(c.formula, c.object), HasErrorText(HasSubstr(c.want)))
        << c.formula;
  }
}

TEST_F(FormulaServiceTest, NumericTaxonResultsBecomeDecimals) {
  // The numeric taxon turns the text "12.50" into a decimal, which prints without its trailing
  // zero. With a leading space the text is not converted and comes back unchanged.
  model::Taxon number = FormulaTaxon("n", "NUMBER");
  EXPECT_THAT(Eval("\"12.50\"", invoice_.get(), &number), IsOkAndHolds("12.5"));
  EXPECT_THAT(Eval("\" 12.50\"", invoice_.get(), &number),
              IsOkAndHolds(" 12.50"));
  // Two attributes of one name make a list.
  invoice_->Attributes.push_back(Number("total", 1, "t3"));
  // Both total attributes are added, 100.5 + 1, and tax is left out.
  EXPECT_THAT(Eval("sum({total})", invoice_.get()), IsOkAndHolds("101.5"));
  // A typed attribute without its typed value is null.
  invoice_->Attributes = {Number("total", 0, "t4")};
  invoice_->Attributes[0]->DecimalValue.reset();
  // The text "5" is set to show that it does not stand in for the missing typed value.
  invoice_->Attributes[0]->Value = "5";
  EXPECT_THAT(Eval("{total}", invoice_.get()), IsOkAndHolds("<nil>"));
}

}  // namespace
}  // namespace morvix::service::extraction
