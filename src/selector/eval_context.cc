/*
 * Keeps values for reuse within one selection and records its first fatal error, which later ones
 * never replace.
 */
#include "selector/eval_context.h"

#include <fmt/format.h>

namespace morvix::selector {

// After a recorded cycle this returns the cycle's error, not the limit's.
Status Evaluation::Exceeded() {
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
