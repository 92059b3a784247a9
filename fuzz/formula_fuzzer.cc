// Formula texts: parsed, and when they parse, evaluated with the built-in
// functions, a fixed clock, some variables and a data object.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "formula/data_view.h"
#include "formula/expression.h"
#include "formula/functions.h"
#include "formula/parser.h"

namespace {

using namespace morvix::formula;  // NOLINT: a fuzz target's only subject

// Longer inputs are turned away before parsing, which bounds the work per input.
constexpr size_t kMaxFormulaBytes = 4096;

class FuzzAttribute final : public AttributeView {
 public:
  FuzzAttribute(std::optional<std::string> tag, std::optional<float> confidence,
                Value features)
      : tag_(std::move(tag)),
        confidence_(confidence),
        features_(std::move(features)) {}
  std::optional<std::string> Tag() const override { return tag_; }
  std::optional<float> Confidence() const override { return confidence_; }
  Value DataFeatures() const override { return features_; }

 private:
  std::optional<std::string> tag_;
  std::optional<float> confidence_;
  Value features_;
};

// Holds plain pointers and owns nothing; the attributes must outlive it, as they do inside Setup.
class FuzzDataObject final : public DataObjectView {
 public:
  std::vector<const AttributeView*> Attributes() const override {
    return attributes;
  }
  std::vector<const AttributeView*> attributes;
};

// Everything a formula can refer to during evaluation. The context points at sibling members of
// the same object, so a Setup must stay where it was built and not be copied or moved.
struct Setup {
  Setup()
      : total("total", 0.9f,
              Value::MakeMap({{"confidence", Value::Double(0.75)},
                              {"page", Value::Int(2)}})),
        untagged(std::nullopt, std::nullopt, Value()) {
    RegisterBuiltinFunctions(registry);
    // One attribute has a tag, confidence and features and the other has none of them, so formulas
    // meet both present and absent values.
    object.attributes = {&total, &untagged};
    // A set clock makes date results depend on the input alone, so a finding can be replayed.
    clock.Set(morvix::TimePoint(std::chrono::seconds(1709720130)));
    ctx.function_registry = &registry;
    ctx.data_object = &object;
    ctx.current_attribute = &total;
    ctx.date_reference.clock = &clock;
    ctx.date_reference.zone = morvix::dates::Zone::Utc();
    ctx.variables["x"] = Value::Int(3);
    ctx.variables["price"] = Value::Double(2.5);
    ctx.variables["name"] = Value::Text("Acme Ltd");
    // Mixes an integer, a numeric text, a double and an empty value, so list functions have to
    // cope with unlike elements.
    ctx.variables["items"] = Value::MakeList(
        {Value::Int(1), Value::Text("2"), Value::Double(3.5), Value()});
  }

  StandardFunctionRegistry registry;
  morvix::ManualClock clock;
  FuzzAttribute total;
  FuzzAttribute untagged;
  FuzzDataObject object;
  EvaluationContext ctx;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Returning -1 tells libFuzzer to keep the input out of the corpus.
  if (size > kMaxFormulaBytes) return -1;
  // Built on the first accepted input and shared by later ones, which saves registering the
  // functions each time; it is never deleted.
  static Setup* setup = new Setup();
  // A view of the fuzzer's buffer without a copy or a terminating zero, valid only during this
  // call.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ParseOutcome parsed = ParseFormula(text);
  if (!parsed.tree) return 0;
  auto value = parsed.tree->Evaluate(setup->ctx);
  if (value) (void)value->String();
  return 0;
}
