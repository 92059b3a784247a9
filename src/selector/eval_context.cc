#include "selector/eval_context.h"

#include <fmt/format.h>

namespace morvix::selector {

const Function* Evaluation::FindFunction(std::string_view name) const {
  if (functions_ == nullptr) return nullptr;
  auto it = functions_->find(name);
  return it == functions_->end() ? nullptr : &it->second;
}

Status Evaluation::Charge(size_t count) {
  used_ += static_cast<int64_t>(count);
  if (used_ <= limit_) return {};
  if (!fatal_) fatal_ = Error("selector evaluation limit exceeded");
  return Fail(*fatal_);
}

Error Evaluation::CycleAt(uint64_t id) {
  Error err(fmt::format("cycle in content tree at node {}", id));
  if (!fatal_) fatal_ = err;
  return err;
}

}  // namespace morvix::selector
