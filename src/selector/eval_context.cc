#include "selector/eval_context.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace morvix::selector {

const Function* Evaluation::FindFunction(std::string_view name) const {
  if (functions_ == nullptr) return nullptr;
  auto it = functions_->find(name);
  return it == functions_->end() ? nullptr : &it->second;
}

Status Evaluation::Exceeded() {
  if (!fatal_ && count_nodes_) {
    const NodeCounter count = std::move(count_nodes_);
    count_nodes_ = nullptr;
    if (const std::optional<int64_t> nodes = count(); nodes.has_value()) {
      const int64_t most = std::numeric_limits<int64_t>::max() /
                           kEvaluationLimitPerNode;
      const int64_t scaled =
          std::min(*nodes, most) * kEvaluationLimitPerNode;
      limit_ = std::max(limit_, scaled);
      if (used_ <= limit_) return {};
    }
  }
  if (!fatal_) fatal_ = Error("selector evaluation limit exceeded");
  return Fail(*fatal_);
}

const Value* Evaluation::Kept(const Expression* expression) const {
  auto it = kept_.find(expression);
  return it == kept_.end() ? nullptr : &it->second;
}

void Evaluation::Keep(const Expression* expression, const Value& value) {
  kept_.insert_or_assign(expression, value);
}

Error Evaluation::CycleAt(uint64_t id) {
  Error err(fmt::format("cycle in content tree at node {}", id));
  if (!fatal_) fatal_ = err;
  return err;
}

}  // namespace morvix::selector
