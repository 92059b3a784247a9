// Selector texts: parsed and answered over a small content tree, once by
// walking the tree and once with the repository lookups, under a small
// evaluation budget.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fixture_tree.h"
#include "selector/engine.h"

namespace {

using morvix::selector::Engine;
using morvix::selector::Value;
using morvix::selector::VariableMap;
using morvix::selector::testkit::FixtureTree;

constexpr size_t kMaxSelectorBytes = 4096;
constexpr int64_t kFuzzEvaluationLimit = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxSelectorBytes) return -1;
  static const auto tree = morvix::selector::testkit::SampleTree();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  VariableMap variables;
  variables["v"] = std::string("Total");
  variables["n"] = int64_t{2};

  Engine walking(nullptr);
  walking.SetEvaluationLimit(kFuzzEvaluationLimit);
  (void)walking.Execute(tree->Node(1), text, variables);

  Engine planned(nullptr);
  planned.SetEvaluationLimit(kFuzzEvaluationLimit);
  planned.SetRepositories(tree->Repositories());
  (void)planned.Execute(tree->Node(2), text, variables);
  return 0;
}
