// CEL texts: the first byte chooses the form (CEL, the SpEL-style or the
// Groovy-style older form, or CEL compiled unchecked); the rest is rewritten
// to CEL where needed, compiled and evaluated under a small budget.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/time_codec.h"
#include "service/cel/expression_evaluator.h"
#include "service/cel/legacy_forms.h"
#include "service/cel/program.h"
#include "service/cel/text_form.h"

namespace {

using namespace morvix::service::cel;  // NOLINT: a fuzz target's only subject

constexpr size_t kMaxExpressionBytes = 4096;
constexpr EvalLimits kFuzzLimits{.max_iterations = 20000,
                                 .max_elements = 20000};

struct Setup {
  Setup() {
    env = *BuildEnvironment({"x", "s", "list", "m", "ts"});
    vars["x"] = Value::Int(2);
    vars["value"] = Value::Double(1.5);
    vars["s"] = Value::String("abc def");
    vars["list"] =
        Value::List({Value::Int(1), Value::String("2"), Value::Double(3.5)});
    vars["m"] = Value::Map(MapValue::FromHost(
        {{Value::String("k"), Value::String("v")},
         {Value::String("n"), Value::Uint(7)},
         {Value::String("l"),
          Value::List({Value::Null(), Value::Bool(true)})}}));
    vars["ts"] = Value::Timestamp(morvix::Time::FromUnix(1705312800, 0, 3600));
  }
  std::shared_ptr<const Environment> env;
  Activation vars;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxExpressionBytes) return -1;
  static Setup* setup = new Setup();
  const uint8_t mode = data[0] % 4;
  const std::string_view input(reinterpret_cast<const char*>(data + 1),
                               size - 1);
  std::string text(input);
  CompileOptions options;
  if (mode == 1) {
    text = ConvertSpelToCel(input);
  } else if (mode == 2) {
    auto converted = ConvertGroovyToCel(input);
    if (!converted) return 0;
    text = *std::move(converted);
  } else if (mode == 3) {
    options.check = false;
  }
  auto program = Compile(*setup->env, text, options);
  if (!program) return 0;
  auto value = (*program)->Evaluate(setup->vars, kFuzzLimits);
  if (value) (void)DefaultText(*value);
  return 0;
}
